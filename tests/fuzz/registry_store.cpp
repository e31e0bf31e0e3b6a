// The registry file as the fuzzer writes it. Loading must never crash; a
// store that loaded answers for every key it lists, and saving and loading
// it again gives back the same keys and values.
#include "hosts/activex/com/registry_store.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qvl::com::RegistryStore;
  static const qvl::fuzz::ScratchFile file("qvl-fuzz-registry");
  static const qvl::fuzz::ScratchFile saved("qvl-fuzz-registry-saved");
  file.Write({data, size});

  RegistryStore store;
  std::string error;
  const bool loaded = store.Load(file.path(), &error);
  file.Remove();
  if (!loaded) return 0;

  const auto keys = store.Keys();
  for (const std::string& key : keys) {
    QVL_FUZZ_REQUIRE(store.KeyExists(key), "a listed key does not exist");
    for (const auto& [name, value] : store.Values(key)) {
      const auto got = store.GetValue(key, name);
      QVL_FUZZ_REQUIRE(got.has_value(), "a listed value cannot be read");
      QVL_FUZZ_REQUIRE(*got == value, "a value reads other than it is listed");
    }
    for (const std::string& sub : store.SubKeys(key)) {
      QVL_FUZZ_REQUIRE(store.KeyExists(key + "\\" + sub), "a listed subkey does not exist");
    }
  }

  QVL_FUZZ_REQUIRE(store.Save(saved.path(), &error), "a loaded store cannot be saved");
  RegistryStore again;
  const bool reloaded = again.Load(saved.path(), &error);
  saved.Remove();
  QVL_FUZZ_REQUIRE(reloaded, "a saved store cannot be loaded");
  QVL_FUZZ_REQUIRE(again.Keys() == keys, "the keys change through a save");
  for (const std::string& key : keys) {
    QVL_FUZZ_REQUIRE(again.Values(key) == store.Values(key), "the values change through a save");
  }
  return 0;
}
