// The keypad: owner-drawn digit and clear keys painted from the embedded
// images, a read-only entry field, OK and Cancel.
#include <list>
#include <map>
#include <string>

#include "ui/gtk/views.h"
#include "ui/models/keypad_model.h"

extern "C" {
GResource* qvl_keypad_images_get_resource(void);
void qvl_keypad_images_register_resource(void);
void qvl_keypad_images_unregister_resource(void);
}

namespace qvl::gtkui {
namespace {

namespace shape = layout::keypad;

// The keypad's images by number, loaded from the embedded resources.
class KeypadImages {
 public:
  // The images are decoded into pixbufs of our own, and the resource is
  // registered only meanwhile: a module that the browser unloads must leave
  // nothing of its own in GLib's global resource list.
  KeypadImages() {
    qvl_keypad_images_register_resource();
    for (int d = 0; d < 10; ++d) {
      // Load skips a missing or undecodable image; Get then returns null and DrawKey paints the
      // plain background instead.
      Load(CInputDlg::kDigitImage + d);
      Load(CInputDlg::kDigitHoverImage + d);
    }
    Load(CInputDlg::kClearImage);
    Load(CInputDlg::kClearHoverImage);
    qvl_keypad_images_unregister_resource();
  }
  ~KeypadImages() {
    // The map owns one reference to each pixbuf; copying is deleted so no pixbuf is unreffed
    // twice.
    for (auto& [number, pixbuf] : images_) g_object_unref(pixbuf);
  }
  KeypadImages(const KeypadImages&) = delete;
  KeypadImages& operator=(const KeypadImages&) = delete;

  GdkPixbuf* Get(int number) const {
    const auto found = images_.find(number);
    return found != images_.end() ? found->second : nullptr;
  }

 private:
  void Load(int number) {
    // For example number 12 gives "/qvl/keypad/12.png", the name under which the image builder
    // lists its files.
    const std::string path = "/qvl/keypad/" + std::to_string(number) + ".png";
    GInputStream* stream = g_resource_open_stream(qvl_keypad_images_get_resource(), path.c_str(),
                                                  G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (stream == nullptr) return;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (pixbuf != nullptr) images_[number] = pixbuf;
  }

  std::map<int, GdkPixbuf*> images_;
};

// One owner-drawn key: the view forwards pointer and focus events to its
// model and paints the image the model names, stretched to the key.
struct KeyBinding {
  CAtlBitmapButton* model;
  const KeypadImages* images;
  std::function<void()> clicked;
};

// Coordinates are widget-relative and the right and bottom edges are exclusive, so x equal to the
// allocated width counts as outside.
bool Inside(GtkWidget* widget, double x, double y) {
  return x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(widget) &&
         y < gtk_widget_get_allocated_height(widget);
}

gboolean DrawKey(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* key = static_cast<KeyBinding*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  GdkPixbuf* image = key->images->Get(key->model->ImageToDraw());
  if (image == nullptr) {
    gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
    return TRUE;
  }
  // The image is stretched independently on each axis: a 58×40 image on a 116×60 key is scaled by
  // 2 and 1.5.
  cairo_scale(cr, static_cast<double>(width) / gdk_pixbuf_get_width(image),
              static_cast<double>(height) / gdk_pixbuf_get_height(image));
  gdk_cairo_set_source_pixbuf(cr, image, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

gboolean KeyPressed(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  // GTK adds separate double and triple press events after ordinary presses; only the plain press
  // counts, so a fast double click presses once per click.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  static_cast<KeyBinding*>(data)->model->Pressed();
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean KeyReleased(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto* key = static_cast<KeyBinding*>(data);
  // The model decides the click: only a release inside while it holds the pointer counts; the
  // redraw is queued before the click callback runs.
  const bool click = key->model->Released(Inside(widget, event->x, event->y));
  gtk_widget_queue_draw(widget);
  if (click) key->clicked();
  return TRUE;
}

gboolean KeyMoved(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  static_cast<KeyBinding*>(data)->model->PointerMoved(Inside(widget, event->x, event->y));
  gtk_widget_queue_draw(widget);
  return TRUE;
}

gboolean KeyEntered(GtkWidget* widget, GdkEventCrossing*, gpointer data) {
  static_cast<KeyBinding*>(data)->model->PointerMoved(true);
  gtk_widget_queue_draw(widget);
  // Crossing handlers return FALSE so the event still reaches other handlers.
  return FALSE;
}

gboolean KeyLeft(GtkWidget* widget, GdkEventCrossing*, gpointer data) {
  static_cast<KeyBinding*>(data)->model->PointerLeft();
  gtk_widget_queue_draw(widget);
  return FALSE;
}

// Losing the pointer grab taken at the press drops the hold without a click, as focus loss does.
gboolean KeyLostHold(GtkWidget* widget, GdkEvent*, gpointer data) {
  static_cast<KeyBinding*>(data)->model->FocusLost();
  gtk_widget_queue_draw(widget);
  return FALSE;
}

GtkWidget* NewKey(KeyBinding& binding) {
  GtkWidget* area = gtk_drawing_area_new();
  // A drawing area receives none of these events by default; without the masks the pointer
  // handlers below never fire.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                  GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                  GDK_LEAVE_NOTIFY_MASK);
  // Every handler gets the binding's address, so the binding must outlive the widget.
  g_signal_connect(area, "draw", G_CALLBACK(DrawKey), &binding);
  g_signal_connect(area, "button-press-event", G_CALLBACK(KeyPressed), &binding);
  g_signal_connect(area, "button-release-event", G_CALLBACK(KeyReleased), &binding);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(KeyMoved), &binding);
  g_signal_connect(area, "enter-notify-event", G_CALLBACK(KeyEntered), &binding);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(KeyLeft), &binding);
  g_signal_connect(area, "grab-broken-event", G_CALLBACK(KeyLostHold), &binding);
  return area;
}

}  // namespace

int32_t RunKeypadView(CInputDlg& keypad, const GtkPromptOptions& options) {
  // Declared before the dialog, so the images are destroyed after the window that draws them.
  const KeypadImages images;
  DialogWindow dialog(shape::kCaption, shape::kWidth, shape::kHeight, FontOf(shape::kFont),
                      /*closable=*/true);
  for (const layout::StaticText& text : shape::kTexts) {
    dialog.AddLabel(text.id, text.rect, text.text, text.colour);
  }

  // The entry field shows the digits but takes no typing, no caret, no paste.
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
  // Keeping focus off the entry leaves Enter for the OK button and the OnKeys handler.
  gtk_widget_set_can_focus(entry, FALSE);
  // One character of requested width lets the template rectangle, not the entry's natural width,
  // set its size.
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
  dialog.Place(entry, shape::kEntryId, shape::kEntryRect);
  // The entry is only a mirror: after each model change it is refilled from EntryText.
  auto show_entry = [&keypad, entry] {
    const std::string text(keypad.EntryText());
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
  };

  // push_back on a list never moves earlier elements, so the address NewKey hands to the signals
  // stays valid.
  std::list<KeyBinding> keys;  // stable addresses for the signal data
  auto& buttons = keypad.buttons();
  for (int position = 0; position < CInputDlg::kPositions; ++position) {
    const auto at = static_cast<size_t>(position);
    // position is captured by value, so each key's closure clicks its own slot.
    keys.push_back({&buttons[at], &images, [&keypad, show_entry, position] {
                      keypad.ClickPosition(position);
                      show_entry();
                    }});
    dialog.Place(NewKey(keys.back()), shape::kPositionIds[at], shape::kPositionRects[at]);
  }
  // The clear key reuses the model's button at kClearPosition and clears the entry instead of
  // clicking a position.
  keys.push_back({&buttons[CInputDlg::kClearPosition], &images, [&keypad, show_entry] {
                    keypad.Clear();
                    show_entry();
                  }});
  dialog.Place(NewKey(keys.back()), shape::kClearId, shape::kClearRect);

  GtkWidget* ok =
      dialog.AddButton(shape::kOk.id, shape::kOk.rect, shape::kOk.text, [&keypad] { keypad.Ok(); });
  dialog.AddButton(shape::kCancel.id, shape::kCancel.rect, shape::kCancel.text,
                   [&keypad] { keypad.Cancel(); });
  // OK is also made the window's default widget, alongside the Enter handler from OnKeys.
  gtk_widget_set_can_default(ok, TRUE);
  gtk_window_set_default(GTK_WINDOW(dialog.window()), ok);
  dialog.OnKeys([&keypad] { keypad.Ok(); }, [&keypad] { keypad.Cancel(); });

  // Fills the entry once before the window shows, so it starts with the model's current text.
  show_entry();
  dialog.RunUntil([&keypad] { return keypad.closed(); }, ShownHook(options, layout::kKeypadDialog));
  // The loop ends only when the model reports closed, so outcome is final here.
  return keypad.outcome();
}

}  // namespace qvl::gtkui
