/*
 * Paints a window that is drawn from views onto a QPainter, along with the images those views
 * hold. paintWindow is the entry point. It sets the file-wide state from the window (which label
 * and control colours to use, the selected field, the control with the keyboard and the area being
 * repainted), fills the background, then walks the content view's tree through paintView.
 * paintView turns each view's y-up window frame into y-down widget coordinates, fills its layer,
 * draws it by its control type, recurses into its subviews and adds a focus ring. toQColor and
 * controlColours read that state, so their results depend on whether a window is being painted;
 * paintWindow resets the state when it ends.
 */
#include "Platform/Linux/Qt/QtViewPainter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>
#include <vector>

#include "Platform/Desktop/Button.h"
#include "Platform/Desktop/ColorWell.h"
#include "Platform/Desktop/ColorWheel.h"
#include "Platform/Desktop/Image.h"
#include "Platform/Desktop/ImageView.h"
#include "Platform/Desktop/PopUpButton.h"
#include "Platform/Desktop/SegmentedControl.h"
#include "Platform/Desktop/Slider.h"
#include "Platform/Desktop/TextField.h"
#include "Platform/Desktop/Window.h"
#include "Platform/Linux/Qt/QtFonts.h"

namespace platform::linuxbackend {

namespace {

// Label colours are the dark appearance's; a light window draws them dark. Set per window
// painted (painting happens on the main thread only).
bool lightAppearance = false;
// Controls are drawn for a dark window: a dark appearance, or an opaque dark background.
// Windows of neither kind (a tag's clear panel) keep the light controls.
bool darkControls = false;

// The controls' colours for the window being painted.
struct ControlColours {
  // One set for the window being painted: fill and border of a control's body, its text, a
  // pop-up's arrow, separators between segments, a checkbox's empty box, and a text field's fill
  // and text.
  QColor fill, border, text, arrow, separator, boxFill, fieldFill, fieldText;
};
// Picks the set from darkControls, which only paintWindow sets; outside a paint it is false, so
// the light set is returned.
ControlColours controlColours() {
  if (darkControls) {
    // Translucent whites, so each control takes its tone from the dark window beneath it.
    return {QColor(255, 255, 255, 40), QColor(255, 255, 255, 30), QColor(255, 255, 255, 225),
            QColor(220, 220, 220),     QColor(255, 255, 255, 45), QColor(255, 255, 255, 30),
            QColor(255, 255, 255, 22), QColor(255, 255, 255, 225)};
  }
  return {QColor(0xf4, 0xf4, 0xf4), QColor(0, 0, 0, 70), QColor(Qt::black), QColor(60, 60, 60),
          QColor(0, 0, 0, 50),      QColor(Qt::white),   QColor(Qt::white), QColor(Qt::black)};
}
// The field whose whole text is selected in the window being painted.
const TextField* selectedField = nullptr;
// The control that has the keyboard in the key window being painted: it wears a focus ring.
const View* keyboardFocus = nullptr;
// The same blue that checkboxes, default buttons, the chosen segment and an active colour well use
// as literals.
const QColor focusRingColour(0x2f, 0x6f, 0xe0);

// Converts by byte length, so the text need not be zero-terminated; the bytes are read as UTF-8.
QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Maps each weight onto Qt's scale; the return after the switch covers a value outside the
// enumeration.
int qtWeight(FontWeight weight) {
  switch (weight) {
    case FontWeight::ultraLight:
      return QFont::ExtraLight;
    case FontWeight::thin:
      return QFont::Thin;
    case FontWeight::light:
      return QFont::Light;
    case FontWeight::regular:
      return QFont::Normal;
    case FontWeight::medium:
      return QFont::Medium;
    case FontWeight::semibold:
      return QFont::DemiBold;
    case FontWeight::bold:
      return QFont::Bold;
    case FontWeight::heavy:
      return QFont::ExtraBold;
    case FontWeight::black:
      return QFont::Black;
  }
  return QFont::Normal;
}

// Window coordinates (y up from the content's bottom) to widget coordinates (y down).
QRectF toWidget(const Rect& r, double height) {
  // Flips the y axis: in a content 100 high, a rect at y 10 and 20 high has its top at 100 - 10 -
  // 20 = 70.
  return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
  QPainterPath path;
  // The radius is capped at half the shorter side: a 40×10 rect with radius 8 gets 5. A radius of
  // zero or below gives a plain rectangle.
  double r = std::min({radius, rect.width() / 2, rect.height() / 2});
  if (r > 0) {
    path.addRoundedRect(rect, r, r);
  } else {
    path.addRect(rect);
  }
  return path;
}

// Layouts are measured with the desktop layer's uniform advance; an installed face that runs a
// little wider is narrowed to the room the layout gave the text instead of losing characters.
QFont fitted(QFont font, const QString& text, double room) {
  // Example: a text 100 wide in a room of 90 gets stretch 90. One 200 wide would get 45, which is
  // raised to 70, so that text still runs past the room. A room of zero or less leaves the font as
  // it is.
  double width = QFontMetricsF(font).horizontalAdvance(text);
  if (width <= room || room <= 0) return font;
  int stretch = static_cast<int>(std::floor(100 * room / width));
  font.setStretch(std::max(70, stretch));
  return font;
}

// How a text meets the width of its rectangle: one line cut at the edge, one line ending in an
// ellipsis, or as many lines as it wraps to.
enum class TextFit { clip, elide, wrap };

void drawText(QPainter& painter, const QRectF& rect, const std::string& text, const Font& font,
              const QColor& color, Qt::Alignment alignment, TextFit fit) {
  // Wrapped text is not narrowed, because it can take more lines instead.
  const bool wrap = fit == TextFit::wrap;
  QFont qfont = toQFont(font);
  QString string = qs(text);
  if (!wrap) qfont = fitted(qfont, string, rect.width());
  painter.setFont(qfont);
  painter.setPen(color);
  // The text is elided after narrowing, so the ellipsis falls where the narrowed face runs out of
  // room.
  if (fit == TextFit::elide)
    string = QFontMetricsF(qfont).elidedText(string, Qt::ElideRight, rect.width());
  // Single-line text ignores line breaks in the string; wrapped text breaks at words.
  int flags = static_cast<int>(alignment) | (wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
  painter.drawText(rect, flags, string);
}

// The glyphs of the symbols we draw, by the prefix of their names: strokes in a unit square
// (0..1, y down), each an open polyline. The first prefix a name starts with wins.
struct SymbolGlyph {
  const char* prefix;
  std::vector<std::vector<QPointF>> strokes;
};

// Built once, on the first call. The vector's order is the search order of symbolGlyph.
const std::vector<SymbolGlyph>& symbolGlyphs() {
  static const std::vector<SymbolGlyph> glyphs{
      {"checkmark", {{{0.1, 0.55}, {0.38, 0.82}, {0.9, 0.2}}}},
      {"xmark", {{{0.15, 0.15}, {0.85, 0.85}}, {{0.85, 0.15}, {0.15, 0.85}}}},
      {"minus", {{{0.1, 0.5}, {0.9, 0.5}}}},
      {"plus", {{{0.1, 0.5}, {0.9, 0.5}}, {{0.5, 0.1}, {0.5, 0.9}}}},
      {"arrow.up.right",
       {{{0.15, 0.85}, {0.85, 0.15}}, {{0.35, 0.15}, {0.85, 0.15}, {0.85, 0.65}}}},
      {"chevron.right", {{{0.35, 0.1}, {0.7, 0.5}, {0.35, 0.9}}}},
  };
  return glyphs;
}

// The glyph a symbol name starts with, as an open path to be stroked; empty for names with no
// glyph of their own (plain shapes).
QPainterPath symbolGlyph(const std::string& name) {
  QPainterPath p;
  for (const auto& glyph : symbolGlyphs()) {
    // rfind with position 0 only matches the prefix at the start of the name.
    if (name.rfind(glyph.prefix, 0) != 0) continue;
    for (const auto& stroke : glyph.strokes) {
      // Each stroke begins a new subpath, so the two bars of "xmark" are not joined into one line.
      p.moveTo(stroke.front());
      for (std::size_t i = 1; i < stroke.size(); ++i) p.lineTo(stroke[i]);
    }
    break;
  }
  return p;
}

// Where the glyph of an enclosed symbol ("checkmark.circle.fill") goes inside its enclosure.
QPainterPath placed(const QPainterPath& unit, const QRectF& box) {
  // Maps the unit square onto the box: with a box from x 20 to 40, a glyph point at 0.5 lands at
  // 30.
  QTransform t;
  t.translate(box.left(), box.top());
  t.scale(box.width(), box.height());
  return t.map(unit);
}

// A system symbol, drawn by name. An enclosed one ("minus.circle.fill") is its circle or
// rounded square with the glyph cut out of it when filled, or both outlined when not; a name we
// have no drawing for is a plain circle.
void paintSymbol(QPainter& painter, const std::string& name, const QRectF& r, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  // The stroke width is a tenth of the symbol's width, and never under 1 pixel.
  QPen pen(color, std::max(1.0, r.width() / 10));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A 15% margin on each side: a rect 20 wide gives a box from 3 to 17.
  QRectF box =
      r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
  bool filled = has(".fill");
  // Tags are tested first, whatever else the name contains. When filled, the hole's brush is
  // transparent, so only its pen outline shows on the fill; when not filled, the hole is a solid
  // dot.
  if (starts("tag")) {
    if (filled) painter.setBrush(color);
    QPainterPath p;
    p.moveTo(box.left(), box.top() + box.height() * 0.25);
    p.lineTo(box.left() + box.width() * 0.55, box.top() + box.height() * 0.25);
    p.lineTo(box.right(), box.center().y());
    p.lineTo(box.left() + box.width() * 0.55, box.bottom() - box.height() * 0.25);
    p.lineTo(box.left(), box.bottom() - box.height() * 0.25);
    p.closeSubpath();
    painter.drawPath(p);
    painter.setBrush(filled ? QColor(Qt::transparent) : color);
    painter.drawEllipse(QPointF(box.left() + box.width() * 0.2, box.center().y()),
                        box.width() * 0.06, box.width() * 0.06);
    painter.restore();
    return;
  }
  // Matched anywhere in the name: a triangle with a bar, filled when the name has ".fill".
  if (has("exclamationmark")) {
    if (filled) painter.setBrush(color);
    QPainterPath p;
    p.moveTo(box.center().x(), box.top());
    p.lineTo(box.right(), box.bottom());
    p.lineTo(box.left(), box.bottom());
    p.closeSubpath();
    painter.drawPath(p);
    painter.drawLine(QPointF(box.center().x(), box.top() + box.height() * 0.35),
                     QPointF(box.center().x(), box.bottom() - box.height() * 0.3));
    painter.restore();
    return;
  }
  // A name that mentions both shapes is drawn as a circle.
  bool circle = starts("circle") || has(".circle");
  bool square = !circle && (starts("square") || has(".square"));
  QPainterPath glyph = symbolGlyph(name);
  // With no enclosure, the glyph is stroked with the pen set above, or a plain circle is drawn
  // when there is no glyph.
  if (!circle && !square) {
    if (glyph.isEmpty()) {
      painter.drawEllipse(box);
    } else {
      painter.drawPath(placed(glyph, box));
    }
    painter.restore();
    return;
  }
  // The enclosure fills the box; its glyph takes the middle half of it.
  QRectF outer =
      r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06);
  QPainterPath enclosure;
  // The ring is 8% of the enclosure's width, at least 1 pixel.
  double line = std::max(1.0, outer.width() * 0.08);
  // An outlined enclosure is inset by half its pen, so the stroke stays inside outer; a filled one
  // uses all of outer.
  QRectF edge = filled ? outer : outer.adjusted(line / 2, line / 2, -line / 2, -line / 2);
  if (circle) {
    enclosure.addEllipse(edge);
  } else {
    enclosure.addRoundedRect(edge, edge.width() * 0.22, edge.height() * 0.22);
  }
  // A 26% margin on each side leaves 48% of the width for the glyph.
  double m = outer.width() * 0.26;
  QPainterPath mark = placed(glyph, outer.adjusted(m, m, -m, -m));
  QPen markPen(color, std::max(1.0, outer.width() * 0.1), Qt::SolidLine, Qt::RoundCap,
               Qt::RoundJoin);
  if (filled) {
    // Filled: the outline of the glyph's stroke is cut out of the enclosure, so the glyph shows
    // whatever lies beneath. simplified() merges the stroke's overlapping pieces before the
    // subtraction. With no glyph the result is a solid shape.
    QPainterPathStroker stroker(markPen);
    QPainterPath cut = glyph.isEmpty() ? QPainterPath() : stroker.createStroke(mark).simplified();
    painter.setPen(Qt::NoPen);
    painter.fillPath(enclosure.subtracted(cut), color);
  } else {
    QPen ring(color, line);
    // "dashed" anywhere in the name gives a dashed ring.
    if (has("dashed")) ring.setDashPattern({2.5, 2});
    painter.setPen(ring);
    painter.drawPath(enclosure);
    painter.setPen(markPen);
    if (!glyph.isEmpty()) painter.drawPath(mark);
  }
  painter.restore();
}

// Replays the image's drawing operations, scaled from the image's own size into rect. An image
// with an empty size draws nothing.
void paintOperations(QPainter& painter, const Image& image, const QRectF& rect) {
  Size size = image.size();
  if (size.width <= 0 || size.height <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.topLeft());
  painter.scale(rect.width() / size.width, rect.height() / size.height);
  // Operations of an unflipped image use y up, so the drawing is mirrored vertically to y down.
  if (!image.isFlipped()) {
    painter.translate(0, size.height);
    painter.scale(1, -1);
  }
  for (const auto& op : image.operations()) {
    QRectF r(op.rect.x(), op.rect.y(), op.rect.width(), op.rect.height());
    QColor c = toQColor(op.color);
    switch (op.kind) {
      case DrawingOperation::Kind::fillRect:
        painter.fillRect(r, c);
        break;
      case DrawingOperation::Kind::fillOval:
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(r);
        break;
      case DrawingOperation::Kind::strokeRect:
        painter.setPen(QPen(c, 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half a pixel, so a 1-pixel line falls inside the rect on pixel centres.
        painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
      case DrawingOperation::Kind::strokeOval:
        painter.setPen(QPen(c, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    }
  }
  painter.restore();
}

// caret is whether a caret may be drawn now; it only shows while the field is editing.
void paintTextField(QPainter& painter, TextField& field, const QRectF& r, bool caret) {
  // A bezeled or bordered field uses its own background only when it draws one and has a colour;
  // otherwise it takes the control fill, with a border.
  if (field.isBezeled() || field.isBordered()) {
    painter.fillRect(r, field.drawsBackground() && field.backgroundColor()
                            ? toQColor(*field.backgroundColor())
                            : controlColours().fieldFill);
    painter.setPen(darkControls ? controlColours().border : QColor(0, 0, 0, 90));
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
  } else if (field.drawsBackground() && field.backgroundColor()) {
    painter.fillRect(r, toQColor(*field.backgroundColor()));
  }
  Font font = field.effectiveFont();
  QRectF text = r.adjusted(TextField::textInset, 0, -TextField::textInset, 0);
  // Single line in single-line mode, or when the line break mode neither wraps by words nor by
  // characters.
  bool single =
      field.usesSingleLineMode() || (field.lineBreakMode() != LineBreakMode::byWordWrapping &&
                                     field.lineBreakMode() != LineBreakMode::byCharWrapping);
  Qt::Alignment align = Qt::AlignLeft | (single ? Qt::AlignVCenter : Qt::AlignTop);
  QColor color = field.textColor() ? toQColor(*field.textColor()) : controlColours().fieldText;
  if (!field.isEnabled()) color.setAlphaF(color.alphaF() * 0.5f);
  // Truncation is only shown when not editing; while editing, the end of the text stays in view
  // instead.
  bool elide = field.lineBreakMode() == LineBreakMode::byTruncatingTail && !field.isEditing();
  // The placeholder only shows for an empty value, in its own colour and font when it has them,
  // otherwise grey and the field's font.
  if (field.stringValue().empty() && field.placeholderAttributedString()) {
    const auto& placeholder = *field.placeholderAttributedString();
    QColor pc = placeholder.foregroundColor ? toQColor(*placeholder.foregroundColor)
                                            : QColor(128, 128, 128);
    drawText(painter, text, placeholder.string, placeholder.font.value_or(font), pc, align,
             TextFit::elide);
  } else {
    painter.save();
    // Clipped to the field, because place may start left of it while editing.
    painter.setClipRect(r);
    QString string = qs(field.stringValue());
    // Measured with the same narrowed font that drawText uses for a single line.
    QFontMetricsF metrics(fitted(toQFont(font), string, text.width()));
    double width = metrics.horizontalAdvance(string);
    // While editing, the end of a long text stays in view, with the caret after it.
    QRectF place = text;
    // Example: text 150 wide in a room 100 wide: place starts 50 left of the room, so the first 50
    // are clipped and the end shows.
    if (field.isEditing() && width > text.width()) place.setLeft(text.right() - width);
    // The highlight starts where the visible text starts, is at most the room's width, and is one
    // line high, centred vertically.
    if (&field == selectedField && width > 0) {
      QColor highlight(0x2f, 0x6f, 0xe0, 110);
      double h = metrics.height();
      double left = std::max(place.left(), text.left());
      painter.fillRect(QRectF(left, r.center().y() - h / 2, std::min(width, text.width()), h),
                       highlight);
    }
    // A multi-line field that is not editing wraps; otherwise the text is elided when truncating
    // at the tail, and clipped for any other mode.
    TextFit fit = !single && !field.isEditing() ? TextFit::wrap
                  : elide                       ? TextFit::elide
                                                : TextFit::clip;
    drawText(painter, place, field.stringValue(), font, color, align, fit);
    painter.restore();
  }
  // The caret sits after the whole text, kept within the room. The 0.5 centres the 1-pixel line on
  // a pixel. It is centred vertically in a single-line field and at the top in a multi-line one.
  if (caret && field.isEditing()) {
    QFontMetricsF metrics(fitted(toQFont(font), qs(field.stringValue()), text.width()));
    double width =
        field.stringValue().empty() ? 0 : metrics.horizontalAdvance(qs(field.stringValue()));
    double x = std::min(text.left() + width, text.right()) + 0.5;
    double h = metrics.height();
    double top = single ? r.center().y() - h / 2 : r.top();
    painter.setPen(QPen(color, 1));
    painter.drawLine(QPointF(x, top), QPointF(x, top + h));
  }
}

void paintButton(QPainter& painter, Button& button, const QRectF& r) {
  Font font = button.effectiveFont();
  const ControlColours colours = controlColours();
  QColor text = button.contentTintColor() ? toQColor(*button.contentTintColor()) : colours.text;
  // A disabled button's title is drawn at 45% of its alpha.
  if (!button.isEnabled()) text.setAlphaF(text.alphaF() * 0.45f);
  if (button.buttonType() == ButtonType::checkbox || button.buttonType() == ButtonType::radio) {
    // A 14-pixel box at the left, centred vertically; the title starts 22 pixels in.
    QRectF box(r.left() + 1, r.center().y() - 7, 14, 14);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(darkControls ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 120));
    bool on = button.state() == ControlState::on;
    painter.setBrush(on ? QColor(0x2f, 0x6f, 0xe0) : colours.boxFill);
    if (button.buttonType() == ButtonType::radio) {
      painter.drawEllipse(box);
    } else {
      painter.drawRoundedRect(box, 3, 3);
    }
    if (on) paintSymbol(painter, "checkmark", box, Qt::white);
    drawText(painter, QRectF(r.left() + 22, r.top(), r.width() - 22, r.height()), button.title(),
             font, text, Qt::AlignLeft | Qt::AlignVCenter, TextFit::elide);
    return;
  }
  if (button.isBordered()) {
    painter.setRenderHint(QPainter::Antialiasing);
    // Any button type except momentaryPushIn looks pressed while its state is on.
    bool pressedLook =
        button.buttonType() != ButtonType::momentaryPushIn && button.state() == ControlState::on;
    // The button with the return key as its key equivalent is the default one: blue, with white
    // text unless it has a tint.
    bool isDefault = button.keyEquivalent() == "\r";
    QColor fill = isDefault ? QColor(0x2f, 0x6f, 0xe0) : colours.fill;
    if (pressedLook) fill = darkControls ? QColor(255, 255, 255, 80) : QColor(0xd0, 0xd0, 0xd0);
    if (isDefault && !button.contentTintColor()) text = Qt::white;
    painter.setPen(colours.border);
    painter.setBrush(fill);
    // Inset 1.5 pixels vertically, so the rounded body sits inside the frame with room for its
    // border.
    painter.drawRoundedRect(r.adjusted(0.5, 1.5, -0.5, -1.5), 5, 5);
  }
  const auto& image = button.image();
  // The image shows unless its position is noImage; a button with no title shows it anyway.
  bool showImage = image && button.imagePosition() != ImagePosition::noImage;
  if (image && button.title().empty()) showImage = true;
  QFontMetricsF metrics(toQFont(font));
  double titleWidth = button.title().empty() ? 0 : metrics.horizontalAdvance(qs(button.title()));
  double imageWidth = showImage ? image->size().width : 0;
  double gap = showImage && titleWidth > 0 ? 4 : 0;
  // Image, gap and title are centred as one group. Example: centre 50, title 40, image 16, gap 4
  // gives x 20: the image at 20–36, the title from 40.
  double x = r.center().x() - (titleWidth + imageWidth + gap) / 2;
  if (showImage) {
    Size s = image->size();
    QRectF ir(x, r.center().y() - s.height / 2, s.width, s.height);
    // The image takes the title's colour as its tint, so a template image follows the button's
    // text colour.
    paintImage(painter, *image, ir, text);
    x += imageWidth + gap;
  }
  if (titleWidth > 0) {
    // The title is clipped at the button's right edge, not elided.
    drawText(painter, QRectF(x, r.top(), r.right() - x, r.height()), button.title(), font, text,
             Qt::AlignLeft | Qt::AlignVCenter, TextFit::clip);
  }
}

// The title is inset 8 on the left and leaves 20 on the right for the arrow, a small triangle
// centred 11 from the right edge.
void paintPopUp(QPainter& painter, PopUpButton& popUp, const QRectF& r) {
  const ControlColours colours = controlColours();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(colours.border);
  painter.setBrush(colours.fill);
  painter.drawRoundedRect(r.adjusted(0.5, 1.5, -0.5, -1.5), 5, 5);
  drawText(painter, r.adjusted(8, 0, -20, 0), popUp.titleOfSelectedItem(), popUp.effectiveFont(),
           colours.text, Qt::AlignLeft | Qt::AlignVCenter, TextFit::elide);
  QPainterPath arrow;
  double cx = r.right() - 11, cy = r.center().y();
  arrow.moveTo(cx - 4, cy - 2);
  arrow.lineTo(cx + 4, cy - 2);
  arrow.lineTo(cx, cy + 3);
  arrow.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.arrow);
  painter.drawPath(arrow);
}

void paintSegments(QPainter& painter, SegmentedControl& control, const QRectF& r) {
  painter.setRenderHint(QPainter::Antialiasing);
  double natural = 0;
  for (std::size_t i = 0; i < control.segmentCount(); ++i) natural += control.widthForSegment(i);
  // The segments' widths are scaled to fill the control: widths 30 and 50 in 160 give a scale of
  // 2, so 60 and 100. A total of zero keeps a scale of 1.
  double scale = natural > 0 ? r.width() / natural : 1;
  const ControlColours colours = controlColours();
  painter.setPen(colours.border);
  painter.setBrush(colours.fill);
  painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  double x = r.left();
  for (std::size_t i = 0; i < control.segmentCount(); ++i) {
    double w = control.widthForSegment(i) * scale;
    QRectF seg(x, r.top(), w, r.height());
    // An index that matches no segment selects none of them.
    bool selected = static_cast<long>(i) == control.selectedSegment();
    if (selected) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0x2f, 0x6f, 0xe0));
      painter.drawRoundedRect(seg.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    } else if (i > 0) {
      painter.setPen(colours.separator);
      painter.drawLine(QPointF(x, r.top() + 4), QPointF(x, r.bottom() - 4));
    }
    drawText(painter, seg, control.label(i), control.effectiveFont(),
             selected ? QColor(Qt::white) : colours.text, Qt::AlignCenter, TextFit::elide);
    x += w;
  }
}

// Hue round the centre, saturation outwards, darkened to the wheel's brightness; a ring marks
// the colour.
void paintColorWheel(QPainter& painter, const ColorWheel& wheel, const QRectF& r) {
  Rect c = wheel.circle();
  // The circle is given y up inside the view, so its top is r.top plus the view's height minus the
  // circle's maxY.
  QRectF circle(r.left() + c.x(), r.top() + (r.height() - c.maxY()), c.width(), c.height());
  // A circle under 2 pixels wide draws nothing.
  if (circle.width() < 2) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QConicalGradient hues(circle.center(), 0);
  // Seven stops from 0 to 1; the first and last are both red at hue 0, so the hues close the loop.
  for (int i = 0; i <= 6; ++i) hues.setColorAt(i / 6.0, QColor::fromHsvF(i / 6.0f, 1, 1));
  painter.setBrush(hues);
  painter.drawEllipse(circle);
  // White at the centre fading to clear at the rim: saturation grows outwards.
  QRadialGradient white(circle.center(), circle.width() / 2);
  white.setColorAt(0, Qt::white);
  white.setColorAt(1, QColor(255, 255, 255, 0));
  painter.setBrush(white);
  painter.drawEllipse(circle);
  if (wheel.brightness() < 1) {
    // Black at alpha 1 − brightness: brightness 0.75 lays black at 25% over the wheel.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(1 - wheel.brightness())));
    painter.drawEllipse(circle);
  }
  // The hue fraction becomes an angle. Negating the sine makes hues run counter-clockwise in
  // y-down coordinates, and the distance from the centre is the saturation times the radius.
  double angle = wheel.hue() * 2 * M_PI;
  QPointF at = circle.center() +
               QPointF(std::cos(angle), -std::sin(angle)) * wheel.saturation() * circle.width() / 2;
  painter.setBrush(toQColor(wheel.color()));
  // Two rings, so that the mark shows on a light wheel and on a dark one.
  painter.setPen(QPen(Qt::white, 3));
  painter.drawEllipse(at, 5, 5);
  painter.setPen(QPen(Qt::black, 1.2));
  painter.drawEllipse(at, 5, 5);
}

// A track (a gradient between its end colours when it has them) and a round knob at the value.
void paintSlider(QPainter& painter, const Slider& slider, const QRectF& r) {
  painter.setRenderHint(QPainter::Antialiasing);
  const bool vertical = slider.isVertical();
  const double inset = Slider::trackInset;
  // The track is 8 thick and reaches 4 past the inset at each end.
  QRectF track =
      vertical ? QRectF(r.center().x() - 4, r.top() + inset - 4, 8, r.height() - 2 * inset + 8)
               : QRectF(r.left() + inset - 4, r.center().y() - 4, r.width() - 2 * inset + 8, 8);
  if (slider.trackColors()) {
    // Wider: the track shows the colours it runs through.
    track = vertical ? track.adjusted(-3, 0, 3, 0) : track.adjusted(0, -3, 0, 3);
    QLinearGradient gradient(vertical ? track.bottomLeft() : track.topLeft(),
                             vertical ? track.topLeft() : track.topRight());
    gradient.setColorAt(0, toQColor(slider.trackColors()->first));
    gradient.setColorAt(1, toQColor(slider.trackColors()->second));
    painter.setBrush(gradient);
  } else {
    painter.setBrush(controlColours().fill);
  }
  painter.setPen(controlColours().border);
  double round = std::min(track.width(), track.height()) / 2;
  painter.drawRoundedRect(track, round, round);
  // The knob moves along the length minus both insets, from the bottom when vertical. Example:
  // width 200, inset 10, fraction 0.25 gives 45, so the knob is at left + 55.
  double along = slider.fraction() * ((vertical ? r.height() : r.width()) - 2 * inset);
  QPointF knob = vertical ? QPointF(r.center().x(), r.bottom() - inset - along)
                          : QPointF(r.left() + inset + along, r.center().y());
  painter.setBrush(slider.isEnabled() ? QColor(Qt::white) : QColor(200, 200, 200));
  painter.setPen(QPen(QColor(0, 0, 0, 150), 1));
  painter.drawEllipse(knob, 7, 7);
}

// The part of the window being painted, in widget coordinates; none: all of it.
std::optional<QRectF> paintedArea;

// height is the content's height, used to flip every frame; caret is passed on to text fields.
void paintView(QPainter& painter, View& view, double height, bool caret) {
  if (view.isHidden()) return;
  QRectF r = toWidget(view.convertToWindow(view.bounds()), height);
  // A view outside what is painted draws nothing there (a hosted editor's rows scrolled out of
  // the window cost their text shaping otherwise); its subviews may still reach in.
  const bool shown = !paintedArea || r.intersects(*paintedArea);
  // If the view clips its subviews, none of them can reach the painted area, so the whole subtree
  // is skipped.
  if (!shown && view.layer() && view.layer()->masksToBounds()) return;
  painter.save();
  // Opacity multiplies down the tree: a view at 0.5 inside one at 0.5 paints at 0.25. The save()
  // keeps it from reaching the view's siblings.
  painter.setOpacity(painter.opacity() * std::clamp(view.alphaValue(), 0.0, 1.0));
  if (!shown) {
    for (const auto& sub : view.subviews()) paintView(painter, *sub, height, caret);
    painter.restore();
    return;
  }
  if (const Layer* layer = view.layer()) {
    QPainterPath path = roundedPath(r, layer->cornerRadius());
    if (layer->backgroundColor()) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.fillPath(path, toQColor(*layer->backgroundColor()));
    }
    // The clip holds for this view's own drawing and for its subviews, until the restore below.
    if (layer->masksToBounds()) painter.setClipPath(path, Qt::IntersectClip);
  }
  // The first type that matches decides the look, so PopUpButton is tried before Button.
  if (auto* field = dynamic_cast<TextField*>(&view)) {
    paintTextField(painter, *field, r, caret);
  } else if (auto* popUp = dynamic_cast<PopUpButton*>(&view)) {
    paintPopUp(painter, *popUp, r);
  } else if (auto* button = dynamic_cast<Button*>(&view)) {
    paintButton(painter, *button, r);
  } else if (auto* well = dynamic_cast<ColorWell*>(&view)) {
    // A colour well is a frame with the colour inset 4 pixels inside it, and a blue 2-pixel ring
    // while it is active.
    painter.setPen(darkControls ? controlColours().border : QColor(0, 0, 0, 90));
    painter.setBrush(controlColours().fill);
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.fillRect(r.adjusted(4, 4, -4, -4), toQColor(well->color()));
    if (well->isActive()) {
      painter.setPen(QPen(QColor(0x2f, 0x6f, 0xe0), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(r.adjusted(1, 1, -1, -1));
    }
  } else if (auto* segments = dynamic_cast<SegmentedControl*>(&view)) {
    paintSegments(painter, *segments, r);
  } else if (auto* wheel = dynamic_cast<ColorWheel*>(&view)) {
    paintColorWheel(painter, *wheel, r);
  } else if (auto* slider = dynamic_cast<Slider*>(&view)) {
    paintSlider(painter, *slider, r);
  } else if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
    if (const auto& image = imageView->image()) {
      Size s = image->size();
      QRectF target = r;
      // Stretched to r when axes scale independently; otherwise fitted proportionally and centred.
      // none keeps the natural size, and proportionallyDown keeps it whenever the image would have
      // to grow (k > 1).
      if (imageView->imageScaling() != ImageScaling::axesIndependently && s.width > 0 &&
          s.height > 0) {
        double k = std::min(r.width() / s.width, r.height() / s.height);
        if (imageView->imageScaling() == ImageScaling::none ||
            (imageView->imageScaling() == ImageScaling::proportionallyDown && k > 1))
          k = 1;
        target = QRectF(0, 0, s.width * k, s.height * k);
        target.moveCenter(r.center());
      }
      paintImage(painter, *image, target, QColor(Qt::black));
    }
  }
  for (const auto& sub : view.subviews()) paintView(painter, *sub, height, caret);
  painter.restore();
  // The ring is drawn after restore(), so the view's clip and alpha do not cut or fade it; it lies
  // 2 pixels outside the frame.
  if (&view == keyboardFocus) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focusRingColour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(r.adjusted(-2, -2, 2, 2), 4, 4);
    painter.restore();
  }
}

}  // namespace

// In a light window, catalog colours whose name contains "abelColor" become black at their own
// alpha. This relies on lightAppearance, which is only set during paintWindow.
QColor toQColor(const Color& color) {
  if (lightAppearance && color.space() == ColorSpace::catalog &&
      color.name().find("abelColor") != std::string::npos) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(color.alphaComponent()));
  }
  auto srgb = color.toSRGB();
  // A colour with no sRGB conversion is drawn mid-grey; the other components are clamped to the
  // range 0 to 1.
  if (!srgb) return QColor(128, 128, 128);
  auto c = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  return QColor::fromRgbF(c(srgb->redComponent()), c(srgb->greenComponent()),
                          c(srgb->blueComponent()), c(srgb->alphaComponent()));
}

QFont toQFont(const Font& font) {
  QFont qfont;
  if (font.isMonospaced()) qfont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (!font.isSystemFont()) {
    // "Menlo-Bold" is the family "Menlo"; a face we do not have is drawn by its stand-in, else
    // falls back to the system one.
    std::string name = font.fontName();
    // A name with no '-' is taken whole as the family.
    std::string family = name.substr(0, name.find('-'));
    QString installed = installedFamily(family);
    if (!installed.isEmpty()) {
      qfont.setFamily(installed);
    } else if (auto standIn = standInFace(family)) {
      qfont.setFamilies(standIn->families);
      qfont.setStyleHint(standIn->hint);
    } else if (QFontDatabase::hasFamily(qs(family))) {
      qfont.setFamily(qs(family));
    }
  }
  // The point size is rounded and used as a pixel size, at least 1.
  qfont.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSize()))));
  qfont.setWeight(static_cast<QFont::Weight>(qtWeight(font.weight())));
  return qfont;
}

void paintImage(QPainter& painter, const Image& image, const QRectF& rect,
                std::optional<QColor> tint) {
  switch (image.kind()) {
    case Image::Kind::symbol:
      paintSymbol(painter, image.name(), rect, tint.value_or(QColor(Qt::black)));
      return;
    case Image::Kind::drawn:
      paintOperations(painter, image, rect);
      return;
    case Image::Kind::bitmap: {
      QImage bitmap;
      // PNG bytes take precedence; without them, the image's name is loaded as a file.
      if (const Bytes& png = image.pngData(); !png.empty()) {
        bitmap.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
      } else {
        bitmap.load(qs(image.name()));
      }
      if (bitmap.isNull()) return;
      // SourceIn keeps each pixel's alpha and replaces its colour with the tint. This happens only
      // for template images, and only when a tint is given.
      if (image.isTemplate() && tint) {
        QImage tinted = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), *tint);
        p.end();
        bitmap = tinted;
      }
      // Fitted into the frame keeping its own aspect, centred, never stretched.
      QRectF fitted = rect;
      if (bitmap.width() > 0 && bitmap.height() > 0) {
        double k = std::min(rect.width() / bitmap.width(), rect.height() / bitmap.height());
        fitted = QRectF(0, 0, bitmap.width() * k, bitmap.height() * k);
        fitted.moveCenter(rect.center());
      }
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(fitted, bitmap);
      painter.restore();
      return;
    }
  }
}

// Fits the image by its own size, centred, into a transparent pixmap. A bitmap is fitted once more
// by its pixel size inside paintImage.
QPixmap renderImage(const Image& image, QSize size, std::optional<QColor> tint) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  Size s = image.size();
  QRectF target(0, 0, size.width(), size.height());
  if (s.width > 0 && s.height > 0) {
    double k = std::min(size.width() / s.width, size.height() / s.height);
    target = QRectF(0, 0, s.width * k, s.height * k);
    target.moveCenter(QRectF(0, 0, size.width(), size.height()).center());
  }
  paintImage(painter, image, target, tint);
  return pixmap;
}

void paintWindow(QPainter& painter, Window& window, QSizeF size, bool caret, bool blend,
                 const TextField* selectedAll) {
  // The flags and the selected field are set for this window only, and are cleared again at the
  // end.
  lightAppearance = false;
  darkControls = false;
  selectedField = selectedAll;
  QColor background = toQColor(window.backgroundColor());
  switch (window.appearance()) {
    case Appearance::aqua:
      lightAppearance = true;
      break;
    case Appearance::darkAqua:
      lightAppearance = false;
      darkControls = true;
      break;
    case Appearance::system:
      // A system appearance is judged by the background. A mostly opaque light one gives
      // light-window labels, a mostly opaque dark one dark controls, and a translucent one
      // neither.
      lightAppearance = background.alphaF() > 0.5f && background.lightnessF() > 0.5f;
      darkControls = background.alphaF() > 0.5f && background.lightnessF() <= 0.5f;
      break;
  }
  if (window.isOpaque()) background.setAlpha(255);
  // Without blending, the background replaces the pixels beneath it instead of being laid over
  // them. The views are then composited normally.
  if (!blend) painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(QRectF(QPointF(0, 0), size), background);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  paintedArea = QRectF(QPointF(0, 0), size);
  // The painted area narrows to the region being repainted, when the engine reports one.
  if (QPaintEngine* engine = painter.paintEngine(); engine && !engine->systemClip().isEmpty())
    paintedArea = paintedArea->intersected(QRectF(engine->systemClip().boundingRect()));
  // A field being edited shows its caret; any other control that has the keyboard, a ring.
  auto responder = caret ? window.firstResponder() : nullptr;
  if (responder && !dynamic_cast<const TextField*>(responder.get()))
    keyboardFocus = responder.get();
  if (const auto& content = window.contentView())
    paintView(painter, *content, size.height(), caret);
  // Cleared so that toQColor, controlColours and paintView calls outside a paint use the defaults.
  keyboardFocus = nullptr;
  paintedArea.reset();
  lightAppearance = false;
  darkControls = false;
  selectedField = nullptr;
}

}  // namespace platform::linuxbackend
