/*
 * Computes a keysym by offset where codes and keysyms run in step, and searches a table for the
 * other keys. The computed ranges are tried first and share no code with the table.
 */
#include "platform/linux/keys/virtual_keys.h"

#include <X11/keysym.h>

namespace orv {

namespace {

// Two codes may share a keysym, as 0x10 and 0xA0 do, so the table cannot be read backwards to one
// code.
struct Named {
  uint32_t virtual_key;
  uint32_t keysym;
};

// Keys with names; letters, digits, F-keys and the number pad's digits are computed below.
constexpr Named kNamed[] = {
    {0x08, XK_BackSpace},   {0x09, XK_Tab},          {0x0C, XK_Clear},
    {0x0D, XK_Return},      {0x10, XK_Shift_L},      {0x11, XK_Control_L},
    {0x12, XK_Alt_L},       {0x13, XK_Pause},        {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},      {0x20, XK_space},        {0x21, XK_Prior},
    {0x22, XK_Next},        {0x23, XK_End},          {0x24, XK_Home},
    {0x25, XK_Left},        {0x26, XK_Up},           {0x27, XK_Right},
    {0x28, XK_Down},        {0x29, XK_Select},       {0x2A, XK_Print},
    {0x2B, XK_Execute},     {0x2C, XK_Print},        {0x2D, XK_Insert},
    {0x2E, XK_Delete},      {0x2F, XK_Help},         {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},     {0x5D, XK_Menu},         {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},      {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},      {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},   {0xA3, XK_Control_R},    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},       {0xBA, XK_semicolon},    {0xBB, XK_equal},
    {0xBC, XK_comma},       {0xBD, XK_minus},        {0xBE, XK_period},
    {0xBF, XK_slash},       {0xC0, XK_grave},        {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},   {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

}  // namespace

uint32_t KeysymOfVirtualKey(uint32_t virtual_key) {
  if (virtual_key >= 0x30 && virtual_key <= 0x39) return XK_0 + (virtual_key - 0x30);
  // 0x43 lies 2 past 0x41 and gives XK_a + 2, which is XK_c.
  if (virtual_key >= 0x41 && virtual_key <= 0x5A) return XK_a + (virtual_key - 0x41);
  if (virtual_key >= 0x60 && virtual_key <= 0x69) return XK_KP_0 + (virtual_key - 0x60);
  // 0x87 lies 23 past 0x70, so the range ends at XK_F24.
  if (virtual_key >= 0x70 && virtual_key <= 0x87) return XK_F1 + (virtual_key - 0x70);
  for (const Named& n : kNamed) {
    if (n.virtual_key == virtual_key) return n.keysym;
  }
  // X uses 0 for no symbol, so it cannot be mistaken for a key.
  return 0;
}

}  // namespace orv
