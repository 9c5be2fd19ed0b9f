#pragma once
// The walks over the scene tree are SceneGraph's operations (declared in scene_graph.h):
// Update, Render, Pick, ToggleFlags and CollectNodes. All go in pre-order over links (a link,
// its children, its next sibling) from the root link through the whole top-level chain,
// without recursion: a walk keeps only its current link and climbs through parents. A link
// without a node is skipped with its subtree by every walk.
//
// The render traversal draws the application's GUI last, after every batch is flushed. The
// GUI belongs to the application, so it reaches the engine through this hook.
#include "graphics/scene_graph.h"

namespace qv {

// Draws the GUI of the current GUI manager, if there is one; the result is not used.
using SceneGuiRender = bool (*)(GraphicsHost* application);
// Installed by the application's GUI; null (the default) draws no GUI.
void SetSceneGuiRender(SceneGuiRender render);
SceneGuiRender GetSceneGuiRender();

}  // namespace qv
