// The browser's functions as the shell calls them: a copy of the table the
// browser handed to NP_Initialize. Every call is safe before initialisation
// and after shutdown: it then does nothing and reports failure.
#pragma once

#include <string>
#include <string_view>

#include "hosts/npapi/npapi_types.h"

namespace qvl::npapi {

// Keeps a copy of the browser's table. NPERR_INVALID_FUNCTABLE_ERROR when it
// is absent or too short to hold the functions the shell calls,
// NPERR_INCOMPATIBLE_VERSION_ERROR for a major version above ours.
NPError AcceptBrowserFuncs(const NPNetscapeFuncs* funcs);
// Forgets the table: nothing is called on the browser after shutdown.
void ForgetBrowserFuncs();

void* MemAlloc(uint32_t size);
NPError GetValue(NPP instance, NPNVariable variable, void* value);
NPIdentifier GetStringIdentifier(const char* name);
NPObject* CreateObject(NPP instance, NPClass* object_class);
NPObject* RetainObject(NPObject* object);
void ReleaseObject(NPObject* object);
bool GetProperty(NPP instance, NPObject* object, NPIdentifier name, NPVariant* result);
void ReleaseVariantValue(NPVariant* variant);

// A text handed to the browser: a copy in memory from the browser's
// allocator, described by its length without a terminator. False when the
// browser has no memory for it.
bool TextVariant(std::string_view text, NPVariant* result);

// The text of a string variant, copied; nothing for any other variant.
bool CopyText(const NPVariant& variant, std::string* text);

}  // namespace qvl::npapi
