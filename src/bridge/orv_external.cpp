/*
 * Reads or writes one named setting; the value alone decides which, so passing "" never clears it.
 */
#include "bridge/orv_external.h"

#include "services/settings_store.h"

namespace orv {

Variant OrvReg(SettingsHive& hive, const std::u16string& Name, const Variant& Value) {
  if (Value.EqualsEmptyText()) return Variant(ReadSetting(hive, Name));
  return Variant(WriteSetting(hive, Name, Value.ToText()));
}

}  // namespace orv
