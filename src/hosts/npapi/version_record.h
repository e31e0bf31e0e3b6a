// The module's registration data: the version record that announces the
// plug-in to a browser (its MIME type, file extension and name, its product
// name and description, and its versions), kept as one table. On Windows
// browsers read it from the module's version resource (win/version.rc),
// which the tests hold to this table.
#pragma once

#include <span>
#include <string_view>

namespace qvl::npapi {

struct VersionEntry {
  const char* key;
  const char* value;
};

// The whole record, in its usual order.
std::span<const VersionEntry> VersionRecord();

// The value of one key, or "" when the record has no such key.
const char* VersionValue(std::string_view key);

// What NP_GetMIMEDescription announces: "type:extensions:name", from the
// record's MIMEType, FileExtents and FileOpenName.
const char* MimeDescription();

}  // namespace qvl::npapi
