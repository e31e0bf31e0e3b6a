// The keypad: owner-drawn digit and clear keys painted from the embedded
// bitmaps, a read-only entry field, OK and Cancel.
#include <cstring>
#include <list>
#include <string>

#include "ui/models/keypad_model.h"
#include "ui/win32/views.h"

namespace qvl::win32ui {
namespace {

namespace shape = layout::keypad;

// Draws an embedded bitmap file stretched to a rectangle; false when it is
// not a bitmap file this code can draw.
bool DrawBitmapFile(HDC dc, const RECT& rect, const EmbeddedImage& image) {
  BITMAPFILEHEADER file{};
  if (image.size < sizeof(file) + sizeof(BITMAPINFOHEADER)) return false;
  std::memcpy(&file, image.bytes, sizeof(file));
  if (file.bfType != 0x4D42 || file.bfOffBits >= image.size) return false;  // "BM"
  const auto* info = reinterpret_cast<const BITMAPINFO*>(image.bytes + sizeof(file));
  const LONG width = info->bmiHeader.biWidth;
  const LONG height = std::abs(info->bmiHeader.biHeight);
  SetStretchBltMode(dc, HALFTONE);
  return StretchDIBits(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, 0,
                       0, width, height, image.bytes + file.bfOffBits, info, DIB_RGB_COLORS,
                       SRCCOPY) != 0;
}

// One key: its model decides the image; a click runs the view's action.
class Key : public OwnerDrawnKey {
 public:
  Key(CAtlBitmapButton& model, std::function<void()> clicked)
      : model_(model), clicked_(std::move(clicked)) {}
  void Pressed() override { model_.Pressed(); }
  bool Released(bool inside) override { return model_.Released(inside); }
  void PointerMoved(bool inside) override { model_.PointerMoved(inside); }
  void PointerLeft() override { model_.PointerLeft(); }
  void FocusLost() override { model_.FocusLost(); }
  void Clicked() override { clicked_(); }
  void Draw(HDC dc, const RECT& rect) override {
    const EmbeddedImage* image = FindKeypadImage(model_.ImageToDraw());
    if (image == nullptr || !DrawBitmapFile(dc, rect, *image)) {
      FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    }
  }

 private:
  CAtlBitmapButton& model_;
  std::function<void()> clicked_;
};

}  // namespace

bool RunKeypadView(CInputDlg& keypad, const Win32PromptOptions& options) {
  DialogWindow dialog(shape::kCaption, shape::kWidth, shape::kHeight, shape::kFont,
                      /*closable=*/true);
  if (!dialog.created()) return false;
  for (const layout::StaticText& text : shape::kTexts) {
    dialog.AddLabel(text.id, text.rect, text.text, text.colour);
  }
  // The entry field shows the digits but takes no typing.
  HWND entry = dialog.AddEntry(shape::kEntryId, shape::kEntryRect);
  auto show_entry = [&dialog, &keypad, entry] { dialog.SetText(entry, keypad.EntryText()); };

  std::list<Key> keys;  // stable addresses for the key windows
  auto& buttons = keypad.buttons();
  for (int position = 0; position < CInputDlg::kPositions; ++position) {
    const auto at = static_cast<size_t>(position);
    keys.emplace_back(buttons[at], [&keypad, show_entry, position] {
      keypad.ClickPosition(position);
      show_entry();
    });
    dialog.AddKey(shape::kPositionIds[at], shape::kPositionRects[at], keys.back());
  }
  keys.emplace_back(buttons[CInputDlg::kClearPosition], [&keypad, show_entry] {
    keypad.Clear();
    show_entry();
  });
  dialog.AddKey(shape::kClearId, shape::kClearRect, keys.back());

  dialog.AddButton(
      shape::kOk, [&keypad] { keypad.Ok(); }, /*default_button=*/true);
  dialog.AddButton(shape::kCancel, [&keypad] { keypad.Cancel(); });
  dialog.OnKeys([&keypad] { keypad.Ok(); }, [&keypad] { keypad.Cancel(); });

  show_entry();
  dialog.RunUntil([&keypad] { return keypad.closed(); }, ShownHook(options, layout::kKeypadDialog));
  if (!keypad.closed()) keypad.Cancel();
  return true;
}

}  // namespace qvl::win32ui
