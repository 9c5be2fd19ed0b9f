#pragma once
// The scenario's effect library: the full source text of every effect file a
// scenario uses, stored in its "EffectData" section. After every load and
// before every save the library takes in every "*.fx" file below the working
// directory, so files on disk win over stored text. Device objects ask for a
// compiled effect by file name; each request compiles a new effect that the
// caller owns.
#include "foundation/counted_object.h"
#include "foundation/shared_string.h"
#include "graphics/resources/named_resource_list.h"
#include "platform/d3d9/d3dx9_effect.h"

class DataTree;
class DataTreeReader;
namespace qv {
class GraphicsHost;
}

// One effect file: its name (the path it was read from, or the name stored in
// the scenario) and its whole 8-bit text.
class EffectEntry : public CountedObject {
 public:
  EffectEntry() = default;
  ~EffectEntry() override = default;

  void Set(SharedString name, SharedString source);
  const SharedString& GetName() const { return m_name; }
  const SharedString& GetSource() const { return m_source; }

  // Fills the entry from element {index} of the list table at listPath. A
  // missing element, or one that is not a table, leaves the entry empty and
  // reads as success. False (with a 5001 message) for a damaged element.
  bool Read(DataTreeReader& reader, SharedString listPath, int index, int version);
  // Sets elementPath + "EffectName" and + "EffectSource"; elementPath ends
  // with '\'. Always true.
  bool Write(DataTree& tree, SharedString elementPath);

 private:
  SharedString m_name;
  SharedString m_source;
};

// Keyed by the upper-cased file name of an entry's name (the last path
// component with its extension): "Assets\Effects\MaterialTextureLight.fx" has
// the key MATERIALTEXTURELIGHT.FX. Elements keep library order; Clear (of
// the list) empties the library.
class EffectData : public NamedResourceList<EffectEntry> {
 public:
  EffectData() = default;
  virtual ~EffectData() = default;

  // Reads the "EffectData" section, then takes in the effect files of the
  // working directory tree (also when the section is missing or bad).
  bool Load(DataTreeReader& reader);
  bool ReadList(DataTreeReader& reader, SharedString listPath);
  // Every "*.fx" below the working directory, added or replacing by file name.
  void LoadEffectFiles();
  // Adds, or replaces the first entry with the same key (with a warning).
  void AddEffect(CountedPtr<EffectEntry> entry);

  // Takes in the effect files, then writes the section. Always true.
  bool Save(DataTree& tree);

  // out = the first entry with name's key, or null. Names match without
  // regard to case or directory.
  bool FindEffect(SharedString name, CountedPtr<EffectEntry>& out) const;

  // Releases *effect, then compiles name on the framework's current device.
  // The first argument is not used. A failure shows a message box and leaves
  // *effect null.
  bool CreateEffect(qv::GraphicsHost* application, SharedString name, ID3DXEffect** effect);
  // From the stored text, or from the file below the current directory when
  // the library has no such entry (the file's effect is not added).
  bool CompileEffect(IDirect3DDevice9* device, SharedString name, ID3DXEffect** effect);

  // The index key of an effect name: its upper-cased last path component.
  static SharedString KeyOf(const SharedString& name);
};
