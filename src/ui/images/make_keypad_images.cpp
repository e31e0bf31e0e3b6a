// Draws the keypad's button images at build time and writes them as PNG
// files with the resource list that embeds them: for each digit d a normal
// (and pressed) image 732 + d and a hover image 743 + d with a darker
// frame, and the clear key's normal image 716 and hover image 717.
//   make_keypad_images OUTPUT_DIR
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Image sizes in pixels; the keypad view stretches each image to its key's rectangle anyway.
constexpr int kDigitWidth = 58;
constexpr int kClearWidth = 126;
constexpr int kHeight = 40;
// These numbers name the PNG files the view loads; digits 0 to 9 give 732 to 741 and hover 743 to
// 752, so the ranges never overlap.
constexpr int kDigitImage = 732;
constexpr int kDigitHoverImage = 743;
constexpr int kClearImage = 716;
constexpr int kClearHoverImage = 717;

struct Rgb {
  double r, g, b;
};

constexpr Rgb kFaceTop{0.97, 0.98, 1.00};
constexpr Rgb kFaceBottom{0.80, 0.85, 0.93};
constexpr Rgb kFrame{0.45, 0.50, 0.60};
constexpr Rgb kHoverFrame{0.05, 0.12, 0.40};
constexpr Rgb kInk{0.05, 0.12, 0.45};

void SetColour(cairo_t* cr, Rgb c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Four quarter arcs, one per corner starting at the top right; the new sub-path keeps cairo from
// drawing a line from the previous point.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

// One key face with its caption; hover images get a thick dark frame.
bool DrawKey(const std::string& path, int width, const char* caption, const char* font,
             bool hover) {
  // RGB24 has no alpha, so the surface is first painted light grey to fill the corners outside the
  // rounded face.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
  cairo_paint(cr);

  cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(face, 0, kFaceTop.r, kFaceTop.g, kFaceTop.b);
  cairo_pattern_add_color_stop_rgb(face, 1, kFaceBottom.r, kFaceBottom.g, kFaceBottom.b);
  // The 1.5 inset centres a 1px stroke on pixel centres; a hover stroke 3px wide reaches exactly
  // to the image edge.
  RoundedRect(cr, 1.5, 1.5, width - 3, kHeight - 3, 5);
  cairo_set_source(cr, face);
  // fill_preserve keeps the path so the same outline can be stroked as the frame.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(face);
  SetColour(cr, hover ? kHoverFrame : kFrame);
  cairo_set_line_width(cr, hover ? 3.0 : 1.0);
  cairo_stroke(cr);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* description = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, description);
  pango_layout_set_text(layout, caption, -1);
  int text_width = 0;
  int text_height = 0;
  pango_layout_get_pixel_size(layout, &text_width, &text_height);
  // Centres the caption: 20px of text on a 58px key starts at x 19.
  cairo_move_to(cr, (width - text_width) / 2.0, (kHeight - text_height) / 2.0);
  SetColour(cr, kInk);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(description);
  g_object_unref(layout);

  cairo_destroy(cr);
  // The surface is destroyed whether or not the PNG was written.
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!written) std::fprintf(stderr, "make_keypad_images: cannot write %s\n", path.c_str());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_keypad_images OUTPUT_DIR\n");
    // Exit status 2 is for wrong usage, 1 for any file that cannot be written.
    return 2;
  }
  const std::string dir = argv[1];
  struct Image {
    int number;
    int width;
    std::string caption;
    const char* font;
    bool hover;
  };
  std::vector<Image> images;
  for (int d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    images.push_back({kDigitImage + d, kDigitWidth, digit, "DejaVu Sans Bold 20px", false});
    images.push_back({kDigitHoverImage + d, kDigitWidth, digit, "DejaVu Sans Bold 20px", true});
  }
  images.push_back({kClearImage, kClearWidth, "清除 CLEAR", "AR PL UMing TW Bold 16px", false});
  images.push_back({kClearHoverImage, kClearWidth, "清除 CLEAR", "AR PL UMing TW Bold 16px", true});

  std::string resources =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n"
      "  <gresource prefix=\"/qvl/keypad\">\n";
  for (const Image& image : images) {
    const std::string name = std::to_string(image.number) + ".png";
    // Stops at the first image that fails, before the resource list is written.
    if (!DrawKey(dir + "/" + name, image.width, image.caption.c_str(), image.font, image.hover)) {
      return 1;
    }
    resources += "    <file>" + name + "</file>\n";
  }
  resources += "  </gresource>\n</gresources>\n";

  const std::string list_path = dir + "/keypad_images.gresource.xml";
  FILE* list = std::fopen(list_path.c_str(), "w");
  // A null file short-circuits the test, so fclose is reached only with an open file.
  if (list == nullptr || std::fputs(resources.c_str(), list) < 0 || std::fclose(list) != 0) {
    std::fprintf(stderr, "make_keypad_images: cannot write %s\n", list_path.c_str());
    return 1;
  }
  return 0;
}
