// The scriptable object a page drives: one per plug-in instance, offering
// the members of the scripting surface by name and forwarding every call to
// the card session of the process.
#pragma once

#include <string>

#include "hosts/npapi/npapi_types.h"

namespace qvl::npapi {

class ScriptablePluginObject;

// One per plug-in instance, kept in the instance's plug-in data.
struct InstanceRecord {
  NPP instance = nullptr;
  // The plug-in's own reference to the scriptable object; none until the
  // browser first asks for it.
  NPObject* object = nullptr;
  // The address of the page that created this instance, copied from the
  // browser. Each instance checks its own page.
  std::string page_url;
};

// Refreshes the identifier of every member name (the browser gives the same
// identifiers each time).
void RefreshIdentifiers();
// The member name an identifier stands for, or null.
const char* MemberNameOf(NPIdentifier name);

class ScriptablePluginObjectBase : public NPObject {
 public:
  explicit ScriptablePluginObjectBase(InstanceRecord* record) : record_(record) {}
  virtual ~ScriptablePluginObjectBase() = default;
  ScriptablePluginObjectBase(const ScriptablePluginObjectBase&) = delete;
  ScriptablePluginObjectBase& operator=(const ScriptablePluginObjectBase&) = delete;

  virtual void Invalidate() {}
  virtual bool HasMethod(NPIdentifier) { return false; }
  virtual bool Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }
  virtual bool HasProperty(NPIdentifier) { return false; }
  virtual bool GetProperty(NPIdentifier, NPVariant*) { return false; }
  // Property writes are the same for every class.
  virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
  virtual bool RemoveProperty(NPIdentifier) { return false; }
  virtual bool Enumerate(NPIdentifier**, uint32_t*) { return false; }
  virtual bool Construct(const NPVariant*, uint32_t, NPVariant*) { return false; }

  // The instance is gone; the browser may still hold the object, which
  // from now on answers nothing.
  void Detach() { record_ = nullptr; }

  // The class record given to the browser to create objects of this kind.
  static NPClass* Class();

 protected:
  InstanceRecord* record_;
};

class ScriptablePluginObject : public ScriptablePluginObjectBase {
 public:
  using ScriptablePluginObjectBase::ScriptablePluginObjectBase;

  bool HasMethod(NPIdentifier name) override;
  bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t arg_count,
              NPVariant* result) override;
  bool InvokeDefault(const NPVariant* args, uint32_t arg_count, NPVariant* result) override;
  bool HasProperty(NPIdentifier name) override;
  bool GetProperty(NPIdentifier name, NPVariant* result) override;
};

// The object behind a pointer the browser hands back.
inline ScriptablePluginObjectBase* AsScriptable(NPObject* object) {
  return static_cast<ScriptablePluginObjectBase*>(object);
}

}  // namespace qvl::npapi
