#pragma once
// The scene graph: a tree of links, each holding one counted node. The nodes do the work of
// the three traversals (update, render, pick; scene_traversal.cpp): a node is entered, then
// either its children are visited or it is treated as a leaf, then it is left. The tree is
// built with a cursor that walks over links.
//
// The SceneGraph owns the root link (and with it the whole top-level chain), the tile-overlay
// branch it builds itself, the context of the current frame (application and camera) and the
// pick request with its results. CurrentScene names the scene of the running traversal: the
// techniques, models and terrain that draw read the camera and application through it.
#include <cstdint>
#include <utility>

#include "foundation/chunked_array.h"
#include "foundation/counted_object.h"
#include "foundation/tree_node.h"
#include "graphics/view_frustum.h"
#include "platform/d3d9/d3dx9_math.h"

class Camera;
class SceneGraph;
class SceneManager;
class SGSwitchNode;
class SGToggleNode;
namespace qv {
class GraphicsHost;
}

// One node of the scene. Every operation but GetType takes the scene being traversed.
class SGNode : public CountedObject {
 public:
  // Type ids (GetType).
  static constexpr int32_t kTypeDefault = 23;  // group, parameter and render-state nodes
  static constexpr int32_t kTypeSwitch = 3;    // shared by the camera node
  static constexpr int32_t kTypeCamera = 3;
  static constexpr int32_t kTypeToggle = 5;
  static constexpr int32_t kTypeObject = 11;
  static constexpr int32_t kTypeTerrain = 12;

  // Flag bits. Bit 0: the flag-driven walks may enter the node (the walk mask is 1). Bit 1:
  // visible in this frame (written by the update traversal, read by the render traversal).
  // Bits 2-4 (4, 8, 16) are pick-result bits chosen by the callers of the pick and flag walks.
  static constexpr uint32_t kFlagEnabled = 1;
  static constexpr uint32_t kFlagVisible = 2;

  // UpdateEnter results.
  static constexpr int32_t kUpdateVisible = 0;  // visible; children may be visited
  static constexpr int32_t kUpdateHidden = 1;   // hidden this frame; children not visited
  static constexpr int32_t kUpdateStop = 2;     // ends the whole update traversal
  // Any other value: children not visited, visible bit left as it was.

  SGNode() = default;

  virtual int32_t GetType() const;
  virtual int32_t UpdateEnter(SceneGraph& scene);
  virtual bool UpdateLeaf(SceneGraph& scene);
  virtual void UpdateLeave(SceneGraph& scene);
  virtual bool RenderEnter(SceneGraph& scene);
  virtual bool RenderLeaf(SceneGraph& scene);
  virtual void RenderLeave(SceneGraph& scene);
  // The base node is never entered by picking: its subtree is skipped.
  virtual bool PickEnter(SceneGraph& scene);
  virtual bool PickLeaf(SceneGraph& scene);
  virtual bool PickLeave(SceneGraph& scene);

  // The demonstration stores a simulation object's id here; the graph never reads it.
  int32_t id = -1;
  uint32_t flags = kFlagEnabled;
};

// A link of the tree: siblings, parent, first child, and the node it holds (may be null).
// Destroying a link releases its node, then deletes its children.
class SGLink : public TreeNode {
 public:
  SGLink() = default;
  explicit SGLink(CountedPtr<SGNode> node) : node_(std::move(node)) {}

  // Holds `node` instead, releasing the old one.
  void SetNode(CountedPtr<SGNode> node) { node_ = std::move(node); }
  // The node with a reference of the caller's own.
  CountedPtr<SGNode> GetNode() const { return node_; }
  // The node, borrowed (the traversals use this: no reference traffic per visit).
  SGNode* Node() const { return node_.Get(); }

  SGLink* Parent() const { return static_cast<SGLink*>(TreeNode::Parent()); }
  SGLink* FirstChild() const { return static_cast<SGLink*>(TreeNode::FirstChild()); }
  SGLink* Next() const { return static_cast<SGLink*>(TreeNode::Next()); }
  SGLink* Previous() const { return static_cast<SGLink*>(TreeNode::Previous()); }

 private:
  CountedPtr<SGNode> node_;
};

// The tree builder's position. Every link the cursor creates is owned by the tree.
struct SGCursor {
  // A new empty link as the last child of the current link; the cursor moves to it.
  void AppendChild();
  // A new empty link as the first child of the current link; the cursor moves to it.
  void PrependChild();
  // A new empty link directly after the current link, under the same parent (after the root
  // link: a new top-level link before any older top-level siblings); the cursor moves to it.
  void InsertSibling();
  // Puts `node` into the current link, releasing the node it held.
  void SetNode(CountedPtr<SGNode> node);
  // The current link becomes its parent; false (and no move) for a link without one.
  bool MoveToParent();

  SGLink* root = nullptr;
  SGLink* current = nullptr;
};

class SceneGraph {
 public:
  // Pick request kinds.
  static constexpr int32_t kPickRay = 0;
  static constexpr int32_t kPickVolume = 3;
  static constexpr int32_t kPickNone = 4;
  // Pick mode bits: which node kinds take part.
  static constexpr int32_t kPickTerrain = 1;  // terrain nodes, by ray
  static constexpr int32_t kPickObjects = 2;  // object nodes, by ray or volume

  // Root link with a render-state node, then the tile-overlay branch: a hidden toggle as the
  // next top-level link with a switch as its only child. The new scene becomes CurrentScene.
  explicit SceneGraph(SceneManager* owner);
  // Deletes the tree; CurrentScene no longer names this scene afterwards.
  ~SceneGraph();
  SceneGraph(const SceneGraph&) = delete;
  SceneGraph& operator=(const SceneGraph&) = delete;

  void GetRootCursor(SGCursor& out);
  // The application and camera every traversal works with (neither is owned).
  void SetContext(qv::GraphicsHost* application, Camera* camera);
  // Deletes the whole top-level chain and every descendant, releasing every node. The
  // overlay toggle and switch go with it.
  void Clear();

  // Traversals (scene_traversal.cpp). Each first makes this scene the CurrentScene.
  // Sets each node's visible bit for this frame; always true.
  bool Update();
  // Opens the technique batches, draws the visible nodes, flushes the batches, then the GUI;
  // always true.
  bool Render();
  void SetPickRay(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
  void SetPickVolume(const Frustum& volume);
  // Marks every node whose leaf test hits with resultBits and clears them on every node whose
  // leaf test misses; true when at least one hit. Callers set pickMode first.
  bool Pick(uint32_t nodeMask, uint32_t resultBits);
  // Every visited node carrying a matchMask bit loses its matchMask bits (unless matchMask is
  // exactly 1) and has toggleBits inverted; nodes with a descendMask bit are descended.
  void ToggleFlags(uint32_t descendMask, uint32_t toggleBits, uint32_t matchMask);
  // Appends (in pre-order) every visited node carrying a matchMask bit; out is not cleared.
  void CollectNodes(uint32_t descendMask, uint32_t matchMask, ChunkedArray<CountedPtr<SGNode>>& out);

  SceneManager* Owner() const { return owner_; }
  SGLink* Root() const { return root_; }
  // The tile-overlay branch (null after Clear).
  SGToggleNode* OverlayToggle() const { return overlayToggle_; }
  SGSwitchNode* OverlaySwitch() const { return overlaySwitch_; }
  qv::GraphicsHost* Application() const { return application_; }
  Camera* GetCamera() const { return camera_; }

  // The pick request: kind (ray, volume, none) and mode (kPickTerrain / kPickObjects).
  int32_t pickKind = kPickNone;
  int32_t pickMode = 0;
  D3DXVECTOR3 rayStart;  // the pick ray's near point
  D3DXVECTOR3 rayEnd;    // and its far point
  Frustum volume{};
  // The last terrain hit; stays until the next hit or until the caller clears `hit`.
  bool hit = false;
  int32_t hitTile = 0;  // hitRow x grid columns + hitColumn
  int32_t hitRow = 0;
  int32_t hitColumn = 0;
  D3DXVECTOR3 hitPoint;

 private:
  void BuildRoot();

  SceneManager* owner_;
  SGLink* root_ = nullptr;
  SGToggleNode* overlayToggle_ = nullptr;  // held by its link
  SGSwitchNode* overlaySwitch_ = nullptr;  // held by its link
  qv::GraphicsHost* application_ = nullptr;
  Camera* camera_ = nullptr;
};

// The scene of the running (or last) traversal; null when there is none. Set by the scene
// constructor and at the start of every traversal, cleared when that scene is destroyed.
extern SceneGraph* CurrentScene;
