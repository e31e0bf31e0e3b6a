// The browser plug-in interface as this module and our test browser use it:
// the types, values and function tables a browser passes, declared here from
// the published interface description. Only what the shell and the test
// browser touch is declared; the tables carry every field so that their
// layout matches what a browser hands over. The static_asserts pin the
// x86_64 Linux layout.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using NPError = int16_t;
using NPReason = int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;
using NPUTF8 = char;
using NPIdentifier = void*;

// Results of the entry points and plug-in functions.
inline constexpr NPError NPERR_NO_ERROR = 0;
// What every browser wrapper returns when no table is held or the entry is null, and what plug-in
// functions return for a request they do not answer.
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
// Returned by the plug-in functions when the browser passes a null instance.
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
// Returned for a null or too-short table, whether the browser's (fewer than 320 bytes) or the
// plug-in's (fewer than 120).
inline constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
// Returned when the instance record or the scriptable object cannot be created.
inline constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
inline constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
// Returned when the browser's table reports a major version above 0.
inline constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
// Returned when the place to write an answer is null.
inline constexpr NPError NPERR_INVALID_PARAM = 9;

// Instance modes given to NPP_New.
inline constexpr uint16_t NP_EMBED = 1;
inline constexpr uint16_t NP_FULL = 2;

// What the browser asks the plug-in for. The values used here carry no ABI
// mask bits (those apply to a few older variables only).
enum NPPVariable : int32_t {
  // Answered both per instance (with a fixed name) and by the module's NP_GetValue (with the
  // version record's product name).
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVjavaClass = 5,
  NPPVpluginNeedsXEmbed = 14,
  // Answered with a new reference to the instance's scriptable object, created on the first
  // request; the browser owns the reference it receives.
  NPPVpluginScriptableNPObject = 15,
};

// What the plug-in asks the browser for.
enum NPNVariable : int32_t {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4,
  NPNVSupportsXEmbedBool = 14,
  // FetchPageUrl asks for this window object to read location.href, and releases it before
  // returning.
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
};

// One plug-in instance: the plug-in's data and the browser's.
struct NPP_t {
  // Holds the instance's InstanceRecord: set last in NewInstance, cleared in DestroyInstance
  // before the record is deleted, so a cleared pointer means no record.
  void* pdata;
  // The browser's own data; the shell never reads or writes it.
  void* ndata;
};
using NPP = NPP_t*;

// DestroyInstance sets the browser's pointer to null, so nothing is saved between instances.
struct NPSavedData {
  int32_t len;
  void* buf;
};

// Passed through by pointer only; the shell never looks inside.
struct NPWindow;
// Like NPWindow and NPPrint, only declared: every shell function takes it by pointer and ignores
// it.
struct NPStream;
struct NPPrint;

// ---- scripting ----

struct NPClass;

// The browser-visible header of every scriptable object; shell objects are reached from it through
// AsScriptable.
struct NPObject {
  // For objects made by CreateObject with ScriptablePluginObjectBase::Class(), this points at the
  // shell's class record, so the browser's calls land in its forwarders.
  NPClass* _class;
  // Changed only by the browser through RetainObject and ReleaseObject; the shell never touches it
  // directly.
  uint32_t referenceCount;
};

struct NPString {
  // May be null only with length zero, as CopyText accepts; TextVariant allocates at least one
  // byte, so text it hands over has a non-null pointer.
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;  // bytes, no terminator
};

// The tag decides which union member of NPVariant is meaningful; readers here check it before
// touching the value.
enum NPVariantType : int32_t {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  // An Int32 argument becomes its decimal text, or the integer itself for a number property.
  NPVariantType_Int32 = 3,
  // A Double becomes the text the script would print; for a number property only an integral value
  // inside int32 range counts, so 42.0 gives 42 and 42.5 or 3e10 is absent.
  NPVariantType_Double = 4,
  // Text the shell hands out lives in browser memory; text it reads is copied, and the variant is
  // then released through ReleaseVariantValue.
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

// A 4-byte tag padded to 8, then a 16-byte union whose widest member is NPString: 24 bytes, as the
// layout checks below require.
struct NPVariant {
  NPVariantType type;
  union {
    // ScriptValue reads a boolean argument as absent, and the shell never produces one.
    bool boolValue;
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPDeallocateFunctionPtr = void (*)(NPObject* npobj);
using NPInvalidateFunctionPtr = void (*)(NPObject* npobj);
using NPHasMethodFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPInvokeFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                     uint32_t argCount, NPVariant* result);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject* npobj, const NPVariant* args,
                                            uint32_t argCount, NPVariant* result);
using NPHasPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPGetPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name, NPVariant* result);
using NPSetPropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name,
                                          const NPVariant* value);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier name);
using NPEnumerationFunctionPtr = bool (*)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
using NPConstructFunctionPtr = bool (*)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                        NPVariant* result);

// The shell's class record carries this and fills all twelve function entries.
inline constexpr uint32_t NP_CLASS_STRUCT_VERSION = 3;

// A 4-byte version padded to 8, then twelve pointers: 8 + 12 × 8 = 104 bytes.
struct NPClass {
  uint32_t structVersion;
  // The shell's allocator returns null when the instance has no record yet, so objects can only be
  // created for an instance NewInstance has finished.
  NPAllocateFunctionPtr allocate;
  // The shell's entry deletes the object through AsScriptable; the browser calls it, not the
  // shell.
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// ---- the plug-in's function table, filled by the plug-in ----

using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                   char* argn[], char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream,
                                         NPBool seekable, uint16_t* stype);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_StreamAsFileProcPtr = void (*)(NPP instance, NPStream* stream, const char* fname);
using NPP_WriteReadyProcPtr = int32_t (*)(NPP instance, NPStream* stream);
using NPP_WriteProcPtr = int32_t (*)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                     void* buffer);
using NPP_PrintProcPtr = void (*)(NPP instance, NPPrint* platformPrint);
using NPP_HandleEventProcPtr = int16_t (*)(NPP instance, void* event);
using NPP_URLNotifyProcPtr = void (*)(NPP instance, const char* url, NPReason reason,
                                      void* notifyData);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_SetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPP_GotFocusPtr = NPBool (*)(NPP instance, int32_t direction);
using NPP_LostFocusPtr = void (*)(NPP instance);
using NPP_URLRedirectNotifyPtr = void (*)(NPP instance, const char* url, int32_t status,
                                          void* notifyData);
using NPP_ClearSiteDataPtr = NPError (*)(const char* site, uint64_t flags, uint64_t maxAge);
using NPP_GetSitesWithDataPtr = char** (*)();
using NPP_DidCompositePtr = void (*)(NPP instance);

// Filled by FillPluginFuncs, which copies the shell's table only up to the size the browser
// reports and then puts the browser's own size back.
struct NPPluginFuncs {
  // Set by the browser; it must reach through setvalue, i.e. 112 + 8 = 120 bytes, or the table is
  // refused.
  uint16_t size;
  // The shell writes kPluginTableVersion, 19, here.
  uint16_t version;
  // NewInstance; it returns at once when pdata is already set, so a repeated call keeps the first
  // record.
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_StreamAsFileProcPtr asfile;
  NPP_WriteReadyProcPtr writeready;
  NPP_WriteProcPtr write;
  NPP_PrintProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_URLNotifyProcPtr urlnotify;
  // A data pointer, 8 bytes wide like the function entries around it; the shell leaves it null.
  void* javaClass;
  // GetInstanceValue: name, description and the scriptable object; any other variable gets
  // NPERR_GENERIC_ERROR.
  NPP_GetValueProcPtr getvalue;
  NPP_SetValueProcPtr setvalue;
  // From here to the end the shell leaves every entry null; a shorter browser table simply
  // receives fewer of them.
  NPP_GotFocusPtr gotfocus;
  NPP_LostFocusPtr lostfocus;
  NPP_URLRedirectNotifyPtr urlredirectnotify;
  NPP_ClearSiteDataPtr clearsitedata;
  NPP_GetSitesWithDataPtr getsiteswithdata;
  NPP_DidCompositePtr didComposite;
};

// ---- the browser's function table, filled by the browser ----
// Entries the shell and the test browser never call are typed as plain
// function pointers: only their width and place matter.

using NPN_GenericProcPtr = void (*)();
using NPN_MemAllocProcPtr = void* (*)(uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* ptr);
using NPN_MemFlushProcPtr = uint32_t (*)(uint32_t size);
using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_SetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPN_GetStringIdentifierProcPtr = NPIdentifier (*)(const NPUTF8* name);
using NPN_GetStringIdentifiersProcPtr = void (*)(const NPUTF8** names, int32_t nameCount,
                                                 NPIdentifier* identifiers);
using NPN_GetIntIdentifierProcPtr = NPIdentifier (*)(int32_t intid);
using NPN_IdentifierIsStringProcPtr = bool (*)(NPIdentifier identifier);
using NPN_UTF8FromIdentifierProcPtr = NPUTF8* (*)(NPIdentifier identifier);
using NPN_IntFromIdentifierProcPtr = int32_t (*)(NPIdentifier identifier);
using NPN_CreateObjectProcPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPN_RetainObjectProcPtr = NPObject* (*)(NPObject* obj);
using NPN_ReleaseObjectProcPtr = void (*)(NPObject* obj);
using NPN_InvokeProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier methodName,
                                   const NPVariant* args, uint32_t argCount, NPVariant* result);
using NPN_InvokeDefaultProcPtr = bool (*)(NPP npp, NPObject* obj, const NPVariant* args,
                                          uint32_t argCount, NPVariant* result);
using NPN_EvaluateProcPtr = bool (*)(NPP npp, NPObject* obj, NPString* script, NPVariant* result);
using NPN_GetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                        NPVariant* result);
using NPN_SetPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName,
                                        const NPVariant* value);
using NPN_RemovePropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName);
using NPN_HasPropertyProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier propertyName);
using NPN_HasMethodProcPtr = bool (*)(NPP npp, NPObject* obj, NPIdentifier methodName);
using NPN_ReleaseVariantValueProcPtr = void (*)(NPVariant* variant);
using NPN_SetExceptionProcPtr = void (*)(NPObject* obj, const NPUTF8* message);

// The copy kept by AcceptBrowserFuncs; only the first 320 bytes must be present, later entries may
// be null and are never called by the shell.
struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
  NPN_GenericProcPtr geturl;
  NPN_GenericProcPtr posturl;
  NPN_GenericProcPtr requestread;
  NPN_GenericProcPtr newstream;
  NPN_GenericProcPtr write;
  NPN_GenericProcPtr destroystream;
  NPN_GenericProcPtr status;
  NPN_GenericProcPtr uagent;
  // TextVariant allocates every outgoing string here, so the browser can free it.
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_MemFlushProcPtr memflush;
  NPN_GenericProcPtr reloadplugins;
  NPN_GenericProcPtr getJavaEnv;
  NPN_GenericProcPtr getJavaPeer;
  NPN_GenericProcPtr geturlnotify;
  NPN_GenericProcPtr posturlnotify;
  // Called as GetValue, which FetchPageUrl uses to get the window object.
  NPN_GetValueProcPtr getvalue;
  NPN_SetValueProcPtr setvalue;
  NPN_GenericProcPtr invalidaterect;
  NPN_GenericProcPtr invalidateregion;
  NPN_GenericProcPtr forceredraw;
  // RefreshIdentifiers maps each offered member name through it on every new instance;
  // MemberNameOf compares the results by pointer.
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GetStringIdentifiersProcPtr getstringidentifiers;
  NPN_GetIntIdentifierProcPtr getintidentifier;
  NPN_IdentifierIsStringProcPtr identifierisstring;
  NPN_UTF8FromIdentifierProcPtr utf8fromidentifier;
  NPN_IntFromIdentifierProcPtr intfromidentifier;
  // ScriptableObject uses it once per instance; the result is kept in the record and released in
  // DestroyInstance.
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_InvokeProcPtr invoke;
  NPN_InvokeDefaultProcPtr invokeDefault;
  NPN_EvaluateProcPtr evaluate;
  // The browser-side property read FetchPageUrl uses for location and href; it is distinct from
  // the plug-in object's own getProperty.
  NPN_GetPropertyProcPtr getproperty;
  NPN_SetPropertyProcPtr setproperty;
  NPN_RemovePropertyProcPtr removeproperty;
  NPN_HasPropertyProcPtr hasproperty;
  NPN_HasMethodProcPtr hasmethod;
  // The last entry the shell calls; its end defines the 320-byte minimum.
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  NPN_SetExceptionProcPtr setexception;
  NPN_GenericProcPtr pushpopupsenabledstate;
  NPN_GenericProcPtr poppopupsenabledstate;
  NPN_GenericProcPtr enumerate;
  NPN_GenericProcPtr pluginthreadasynccall;
  NPN_GenericProcPtr construct;
  NPN_GenericProcPtr getvalueforurl;
  NPN_GenericProcPtr setvalueforurl;
  NPN_GenericProcPtr getauthenticationinfo;
  NPN_GenericProcPtr scheduletimer;
  NPN_GenericProcPtr unscheduletimer;
  NPN_GenericProcPtr popupcontextmenu;
  NPN_GenericProcPtr convertpoint;
  NPN_GenericProcPtr handleevent;
  NPN_GenericProcPtr unfocusinstance;
  NPN_GenericProcPtr urlredirectresponse;
  NPN_GenericProcPtr initasyncsurface;
  NPN_GenericProcPtr finalizeasyncsurface;
  NPN_GenericProcPtr setcurrentasyncsurface;
};

// ---- the module's exported entry points ----

// Windows browsers call the entry points with the system's calling
// convention (one and the same on x86_64).
#ifdef _WIN32
#define NP_CALLING __stdcall
#else
#define NP_CALLING
#endif

// Fills the plug-in's table; on Windows the browser calls it before NP_Initialize.
NPError NP_CALLING NP_GetEntryPoints(NPPluginFuncs* pFuncs);
// Forgets the browser's table; every wrapper then fails without calling out until a new
// NP_Initialize.
NPError NP_CALLING NP_Shutdown();
using NP_GetEntryPointsFunc = NPError(NP_CALLING*)(NPPluginFuncs*);
using NP_ShutdownFunc = NPError(NP_CALLING*)();

#ifdef _WIN32
// The browser's table only: the plug-in's came from NP_GetEntryPoints.
NPError NP_CALLING NP_Initialize(NPNetscapeFuncs* bFuncs);
using NP_InitializeFunc = NPError(NP_CALLING*)(NPNetscapeFuncs*);
#else
// Both tables at once; the MIME types and names are asked of the module,
// where Windows browsers read them from its version resource.
NPError NP_Initialize(NPNetscapeFuncs* bFuncs, NPPluginFuncs* pFuncs);
// Returns the shell's MimeDescription text.
const char* NP_GetMIMEDescription();
// The first parameter is ignored; name and description come from the version record, a null value
// gives NPERR_INVALID_PARAM and anything else NPERR_GENERIC_ERROR.
NPError NP_GetValue(void* future, NPPVariable variable, void* value);
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
using NP_GetMIMEDescriptionFunc = const char* (*)();
using NP_GetValueFunc = NPError (*)(void*, NPPVariable, void*);
#endif

}  // extern "C"

// ---- layout on x86_64 Linux (LP64): what a browser passes ----

static_assert(sizeof(NPError) == 2 && sizeof(NPBool) == 1 && sizeof(NPIdentifier) == 8);
// Two 8-byte pointers.
static_assert(sizeof(NPP_t) == 16 && offsetof(NPP_t, ndata) == 8);
// A 4-byte length padded to 8 before the buffer pointer.
static_assert(sizeof(NPSavedData) == 16 && offsetof(NPSavedData, buf) == 8);
// An 8-byte pointer, then a 4-byte count padded to 16.
static_assert(sizeof(NPObject) == 16 && offsetof(NPObject, referenceCount) == 8);
// Pointer first, length at 8, padded to 16.
static_assert(sizeof(NPString) == 16 && offsetof(NPString, UTF8Length) == 8);
// The union's bool is read as one byte, and the tag as a 4-byte int.
static_assert(sizeof(NPVariantType) == 4 && sizeof(bool) == 1);
// The tag is padded so the union starts at 8.
static_assert(sizeof(NPVariant) == 24 && offsetof(NPVariant, value) == 8);
// Both enums travel by value as 32-bit integers.
static_assert(sizeof(NPPVariable) == 4 && sizeof(NPNVariable) == 4);

static_assert(sizeof(NPClass) == 104);
// structVersion is padded to 8; each later entry adds 8.
static_assert(offsetof(NPClass, allocate) == 8);
// hasMethod is the fourth pointer: 8 + 3 × 8 = 32.
static_assert(offsetof(NPClass, hasMethod) == 32);
static_assert(offsetof(NPClass, invokeDefault) == 48);
// The eighth pointer: 8 + 7 × 8 = 64.
static_assert(offsetof(NPClass, getProperty) == 64);
static_assert(offsetof(NPClass, setProperty) == 72);
// The twelfth and last pointer: 8 + 11 × 8 = 96, ending at 104.
static_assert(offsetof(NPClass, construct) == 96);

// 2 + 2 bytes, padding to 8, then 20 pointers.
static_assert(sizeof(NPPluginFuncs) == 168);
// Directly after the 2-byte size.
static_assert(offsetof(NPPluginFuncs, version) == 2);
// The first function entry starts after padding to 8.
static_assert(offsetof(NPPluginFuncs, newp) == 8);
static_assert(offsetof(NPPluginFuncs, urlnotify) == 88);
// The twelfth pointer: 8 + 11 × 8 = 96.
static_assert(offsetof(NPPluginFuncs, javaClass) == 96);
static_assert(offsetof(NPPluginFuncs, getvalue) == 104);
// setvalue ends at 120, the shell's minimum plug-in table.
static_assert(offsetof(NPPluginFuncs, setvalue) == 112);
// The twentieth and last pointer: 8 + 19 × 8 = 160, ending at 168.
static_assert(offsetof(NPPluginFuncs, didComposite) == 160);

// 2 + 2 bytes, padding to 8, then 58 pointers.
static_assert(sizeof(NPNetscapeFuncs) == 472);
// After size, version and padding to 8.
static_assert(offsetof(NPNetscapeFuncs, geturl) == 8);
// The ninth pointer: 8 + 8 × 8 = 72.
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 72);
static_assert(offsetof(NPNetscapeFuncs, memfree) == 80);
// The seventeenth pointer: 8 + 16 × 8 = 136.
static_assert(offsetof(NPNetscapeFuncs, getvalue) == 136);
// Index 21 from geturl: 8 + 21 × 8 = 176.
static_assert(offsetof(NPNetscapeFuncs, getstringidentifier) == 176);
static_assert(offsetof(NPNetscapeFuncs, utf8fromidentifier) == 208);
// Index 27: 8 + 27 × 8 = 224, with retain and release right after.
static_assert(offsetof(NPNetscapeFuncs, createobject) == 224);
static_assert(offsetof(NPNetscapeFuncs, retainobject) == 232);
static_assert(offsetof(NPNetscapeFuncs, releaseobject) == 240);
// Index 33: 8 + 33 × 8 = 272.
static_assert(offsetof(NPNetscapeFuncs, getproperty) == 272);
// Index 38: 312 + 8 = 320, the value of kRequiredSize.
static_assert(offsetof(NPNetscapeFuncs, releasevariantvalue) == 312);
// The last of 58 pointers: 464 + 8 = 472, the full table.
static_assert(offsetof(NPNetscapeFuncs, setcurrentasyncsurface) == 464);
