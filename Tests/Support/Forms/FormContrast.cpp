/*
 * Lays out the form, then walks its tree in drawing order (each node's backgrounds, the node
 * itself, its children, then its overlays) and collects every fill it paints. For each visible
 * text, the walker composites every earlier fill that covers the text's middle over the opaque
 * window fill. It then composites the text colour over that result and records the contrast ratio.
 * Opacity multiplies down the tree. Fills stay in the list for the rest of the walk.
 */
#include "Support/Forms/FormContrast.h"

#include <algorithm>
#include <cmath>

#include "Platform/Forms/FormColors.h"
#include "Platform/Forms/FormLayout.h"

namespace platform::testing {

using forms::FormColors;
using forms::Node;
using forms::NodeKind;

namespace {

// Falls back to mid grey when the colour has no sRGB form, then scales its alpha: alpha 0.8 at
// opacity 0.5 gives 0.4.
Color withOpacity(const Color& c, double opacity) {
  Color s = c.toSRGB().value_or(Color::sRGB(0.5, 0.5, 0.5));
  return s.withAlphaComponent(s.alphaComponent() * opacity);
}

struct Fill {
  Rect rect;
  Color color;
};

class Walker {
 public:
  Walker(const forms::FormHost& host, const forms::FormLayoutResult& layout, Color windowFill)
      : host_(host), layout_(layout), windowFill_(windowFill) {}

  // A hidden node, or one with no frame in the layout, drops its whole subtree. Opacity is clamped
  // to [0, 1] and multiplied, so a 0.4 node under a 0.5 parent draws at 0.2.
  void walk(const Node& n, double opacity) {
    if (host_.isEffectivelyHidden(n)) return;
    const Rect* frame = layout_.frameOf(n.identity());
    if (!frame) return;
    Rect r = *frame;
    opacity *= std::clamp(n.opacity(), 0.0, 1.0);
    bool disabled = host_.isEffectivelyDisabled(n);
    for (const auto& b : n.backgrounds()) walk(b, opacity);
    bool dark = FormColors::isDark(n);
    switch (n.kind()) {
      case NodeKind::shape:
        if (n.shape().fill) fills_.push_back({r, withOpacity(*n.shape().fill, opacity)});
        break;
      case NodeKind::canvas:
        if (n.draw()) {
          forms::Canvas canvas(r.size, n.foreground().value_or(FormColors::primaryText(dark)));
          n.draw()(canvas);
          for (const auto& fill : canvas.fills()) {
            // Stroked and empty paths are skipped. A filled path counts as its points' bounding
            // box, ignoring close elements, offset by the node's origin.
            if (fill.lineWidth > 0 || fill.path.elements().empty()) continue;
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const auto& e : fill.path.elements()) {
              if (e.kind == forms::PathElement::Kind::close) continue;
              x0 = std::min(x0, e.point.x), x1 = std::max(x1, e.point.x);
              y0 = std::min(y0, e.point.y), y1 = std::max(y1, e.point.y);
            }
            fills_.push_back(
                {Rect(r.x() + x0, r.y() + y0, x1 - x0, y1 - y0), withOpacity(fill.color, opacity)});
          }
        }
        break;
      case NodeKind::button:
        // The prominent style takes a per-node fill, while bordered and automatic share one. Any
        // other style paints nothing under the label.
        if (n.buttonStyle() == forms::ButtonStyle::borderedProminent)
          fills_.push_back({r, withOpacity(FormColors::prominentButtonFill(n), opacity)});
        else if (n.buttonStyle() == forms::ButtonStyle::bordered ||
                 n.buttonStyle() == forms::ButtonStyle::automatic)
          fills_.push_back({r, withOpacity(FormColors::borderedButtonFill(dark), opacity)});
        break;
      case NodeKind::text:
      case NodeKind::link:
        if (!disabled) {
          std::string words = n.kind() == NodeKind::link ? n.title() : n.text();
          record(n, words, r, FormColors::textColor(n), opacity);
          // Link runs inside a text are recorded as a second entry, in the link colour on the same
          // backdrop.
          if (!n.runs().empty())
            record(n, words + " (links)", r, FormColors::linkColor(n), opacity);
        }
        break;
      case NodeKind::toggle:
      case NodeKind::labeledContent:
        if (!disabled) record(n, n.text(), r, FormColors::textColor(n), opacity);
        break;
      case NodeKind::picker:
        if (!disabled) {
          record(n, n.text(), r, FormColors::textColor(n), opacity);
          // The box fill exists only for the choice's record. The label is measured without it,
          // and popping it keeps it from lying under any later text.
          fills_.push_back({r, withOpacity(FormColors::pickerBoxFill(dark), opacity)});
          record(n, n.text() + " (choice)", r, FormColors::textColor(n), opacity);
          fills_.pop_back();
        }
        break;
      case NodeKind::section: {
        // Header and footer strips hold the captions, and the group fill covers only what lies
        // between them. For example, a height of 200 with a 30 header and a 20 footer gives a
        // 150-high group starting 30 below the top.
        double header = forms::FormLayout::sectionHeaderHeight(n);
        double footer = forms::FormLayout::sectionFooterHeight(n);
        Color caption = FormColors::secondaryText(dark);
        if (header > 0)
          record(n, n.text(), Rect(r.x(), r.y(), r.width(), header), caption, opacity);
        if (footer > 0)
          record(n, *n.footer(), Rect(r.x(), r.maxY() - footer, r.width(), footer), caption,
                 opacity);
        fills_.push_back({Rect(r.x(), r.y() + header, r.width(), r.height() - header - footer),
                          withOpacity(FormColors::sectionGroupFill(dark), opacity)});
        break;
      }
      default:
        break;
    }
    // Children and overlays come after the node's own fill, so their texts see that fill beneath
    // them.
    for (const auto& c : n.children()) walk(c, opacity);
    for (const auto& o : n.overlays()) walk(o, opacity);
  }

  std::vector<DrawnText> texts;

 private:
  void record(const Node& n, const std::string& words, Rect where, Color color, double opacity) {
    if (words.empty()) return;
    Point middle{where.midX(), where.midY()};
    // Made opaque so every composite ends on an opaque colour.
    Color under = windowFill_.toSRGB().value_or(windowFill_).withAlphaComponent(1);
    for (const auto& fill : fills_) {
      // Fills are applied in the order they were painted, each only if it contains the text's
      // midpoint.
      if (fill.rect.contains(middle)) under = composite(fill.color, under);
    }
    Color drawn = composite(withOpacity(color, opacity), under);
    texts.push_back({n.identity(), words, drawn, under, contrastRatio(drawn, under)});
  }

  const forms::FormHost& host_;
  const forms::FormLayoutResult& layout_;
  Color windowFill_;
  // Every fill painted so far, in paint order.
  std::vector<Fill> fills_;
};

}  // namespace

double contrastRatio(const Color& a, const Color& b) {
  return FormColors::contrast(a, b);
}

Color composite(const Color& over, const Color& under) {
  return FormColors::composite(over, under);
}

std::vector<DrawnText> drawnTexts(const forms::FormHost& host, Size window,
                                  std::optional<Color> windowFill) {
  const Node& root = host.tree();
  auto layout = forms::FormLayout::layout(root, window);
  Walker walker(host, layout,
                windowFill.value_or(FormColors::windowFill(FormColors::isDark(root))));
  // The root starts at full opacity.
  walker.walk(root, 1);
  return std::move(walker.texts);
}

}  // namespace platform::testing
