#include <gtest/gtest.h>

#include "Platform/Forms/FormHost.h"
#include "Platform/Forms/FormLayout.h"
#include "Platform/Forms/FormMetrics.h"
#include "Support/SimTest.h"

namespace platform::forms {
namespace {

class FormLayoutTest : public testing::SimTest {
 protected:
  // Lays `node` out in `available`; frames by the text or title of their node.
  FormLayoutResult layOut(Node node, Size available) {
    host = FormHost::make([node = std::move(node)](FormHost&) { return node; });
    return FormLayout::layout(host->tree(), available);
  }
  Rect frameOf(const FormLayoutResult& layout, NodeKind kind, std::string_view title) {
    const Node* node = host->find(kind, title);
    EXPECT_TRUE(node) << title;
    return node ? *layout.frameOf(node->identity()) : Rect();
  }
  std::shared_ptr<FormHost> host;
};

TEST_F(FormLayoutTest, StacksSpaceAndAlignTheirChildren) {
  Font font = Font::systemFont(10);  // 5 points a character, 12 a line
  auto layout = layOut(VStack({Text("abcd").font(font), Text("ab").font(font)})
                           .spacing(6)
                           .alignment(HorizontalAlignment::leading)
                           .padding(EdgeInsets{1, 2, 3, 4}),
                       {300, 300});
  EXPECT_EQ(layout.size, (Size{2 + 20 + 4, 1 + 12 + 6 + 12 + 3}));
  EXPECT_EQ(frameOf(layout, NodeKind::text, "abcd"), Rect(2, 1, 20, 12));
  EXPECT_EQ(frameOf(layout, NodeKind::text, "ab"), Rect(2, 19, 10, 12));

  auto row = layOut(
      HStack({Text("ab").font(font), Spacer(), Text("c").font(font)}).frame({.maxWidth = infinity}),
      {100, 50});
  EXPECT_EQ(frameOf(row, NodeKind::text, "ab").x(), 0);
  EXPECT_EQ(frameOf(row, NodeKind::text, "c").maxX(), 100) << "the spacer pushes it to the end";
}

TEST_F(FormLayoutTest, SpacersStayBetweenTheirLengths) {
  Font font = Font::systemFont(10);
  auto page = [&] {
    return VStack(
               {Spacer(24, 96), Text("middle").font(font), Spacer(24, 96), Text("foot").font(font)})
        .spacing(0);
  };
  // Tall: each spacer stops at 96 and the rest centres the content.
  auto tall = layOut(page().frame({.maxWidth = infinity, .maxHeight = infinity}), {200, 1000});
  Rect middle = frameOf(tall, NodeKind::text, "middle");
  Rect foot = frameOf(tall, NodeKind::text, "foot");
  EXPECT_DOUBLE_EQ(foot.y() - middle.maxY(), 96);
  double content = 96 + 12 + 96 + 12;
  EXPECT_DOUBLE_EQ(middle.y(), (1000 - content) / 2 + 96);
  // Short: the spacers keep their minimum and the stack grows past the offer.
  auto shortLayout = layOut(page(), {200, 10});
  EXPECT_DOUBLE_EQ(frameOf(shortLayout, NodeKind::text, "foot").y() -
                       frameOf(shortLayout, NodeKind::text, "middle").maxY(),
                   24);
}

// A child framed to grow without bound along its stack's axis takes the room the stack is
// offered, and the spacers inside it then share that room evenly: a page's buttons end at the
// bottom of its window, not in a block centred in it.
TEST_F(FormLayoutTest, AFlexibleFrameGrowsAlongItsStackAndItsSpacersShareTheRoom) {
  Font font = Font::systemFont(10);  // 12 a line
  auto page = VStack({Spacer(12).key("top"), Text("title").font(font), Spacer(16).key("middle"),
                      Text("button").font(font)})
                  .key("page")
                  .spacing(0)
                  .frame({.maxWidth = infinity, .maxHeight = infinity});
  auto layout = layOut(VStack({std::move(page)})
                           .padding(EdgeInsets{20, 0, 24, 0})
                           .frame({.width = 200, .height = 300}),
                       {200, 300});
  Rect button = frameOf(layout, NodeKind::text, "button");
  Rect title = frameOf(layout, NodeKind::text, "title");
  EXPECT_DOUBLE_EQ(button.maxY(), 300 - 24) << "at the bottom, inside the padding";
  double top = title.y() - 20;
  double middle = button.y() - title.maxY();
  EXPECT_DOUBLE_EQ(top, middle) << "the two spaces share the room evenly";
  EXPECT_DOUBLE_EQ(top + middle, 300 - 20 - 24 - 2 * 12);
  // A row does the same across.
  auto row = layOut(HStack({Text("a").font(font),
                            HStack({Spacer(), Text("b").font(font)}).frame({.maxWidth = infinity})})
                        .spacing(0)
                        .frame({.width = 100}),
                    {100, 50});
  EXPECT_DOUBLE_EQ(frameOf(row, NodeKind::text, "b").maxX(), 100);
  // Spacers with different minimums end at one length when the room allows, and a minimum
  // above that length holds.
  auto uneven = layOut(VStack({Spacer(40).key("a"), Text("x").font(font), Spacer(4).key("b")})
                           .spacing(0)
                           .frame({.height = 112}),
                       {100, 112});
  Rect x = frameOf(uneven, NodeKind::text, "x");
  EXPECT_DOUBLE_EQ(x.y(), 50);
  EXPECT_DOUBLE_EQ(112 - x.maxY(), 50);
  auto held = layOut(VStack({Spacer(60).key("a"), Text("x").font(font), Spacer(4).key("b")})
                         .spacing(0)
                         .frame({.height = 112}),
                     {100, 112});
  EXPECT_DOUBLE_EQ(frameOf(held, NodeKind::text, "x").y(), 60);
}

// A scroll view in a column takes the room the column has left, as the platform's scroll views
// do: a page's footer under it ends at the bottom of its window. Its content keeps its own
// height, and a column offered no height, or a flexible child inside the scroll view, grows
// nothing.
TEST_F(FormLayoutTest, AScrollViewInAColumnTakesTheRoomLeftAndItsContentKeepsItsHeight) {
  Font font = Font::systemFont(10);  // 12 a line
  auto page = [&] {
    return VStack({ScrollView(VStack({Text("body").font(font),
                                      Text("flexible")
                                          .font(font)
                                          .frame({.maxWidth = infinity, .maxHeight = infinity})})
                                  .spacing(0))
                       .key("scroll"),
                   Text("footer").font(font).padding(20)})
        .spacing(0);
  };
  auto layout = layOut(page().frame({.width = 200, .height = 300}), {200, 300});
  EXPECT_DOUBLE_EQ(frameOf(layout, NodeKind::text, "footer").maxY(), 300) << "its padded box";
  ASSERT_EQ(host->findAll(NodeKind::scroll).size(), 1u);
  const Node* scroll = host->findAll(NodeKind::scroll).front();
  EXPECT_DOUBLE_EQ(layout.frameOf(scroll->identity())->height(), 300 - 52);
  EXPECT_EQ(layout.scrollContentSizes.at(scroll->identity()), (Size{200, 24}));
  EXPECT_DOUBLE_EQ(frameOf(layout, NodeKind::text, "flexible").height(), 12);
  // Offered no height, the column is as tall as its content.
  auto loose = FormHost::make([&](FormHost&) { return page(); });
  EXPECT_DOUBLE_EQ(FormLayout::sizeThatFits(loose->tree(), {200.0, std::nullopt}).height, 24 + 52);
}

// Content taller than the room the column leaves (the permissions step's shape): the scroll view
// takes exactly that room and scrolls its content inside it; the footer stays at the window's
// bottom. The same when the scroll view and its footer sit in a column of their own under a
// heading, when the scroll view sits in a row beside a short column or in a layer, and with two
// scroll views, which give way the taller first.
TEST_F(FormLayoutTest, AScrollViewGivesWayWhenItsContentIsTallerThanTheRoomLeft) {
  Font font = Font::systemFont(10);  // 12 a line
  auto lines = [&](int count, std::string_view name) {
    std::vector<Node> rows;
    for (int i = 0; i < count; ++i)
      rows.push_back(Text(std::string(name) + " " + std::to_string(i)).font(font));
    return ScrollView(VStack(std::move(rows)).spacing(0)).key(std::string(name));
  };
  Node footer = Text("footer").font(font).padding(20);  // 52 high
  enum class Around { nothing, heading, row, layer };
  struct Case {
    int count;
    Around around;
  };
  for (Case c : {Case{2, Around::nothing}, Case{20, Around::nothing}, Case{40, Around::nothing},
                 Case{20, Around::heading}, Case{40, Around::heading}, Case{40, Around::row},
                 Case{40, Around::layer}}) {
    const char* names[] = {"", " under a heading", " in a row", " in a layer"};
    SCOPED_TRACE(std::to_string(c.count) + " lines" + names[static_cast<int>(c.around)]);
    Node lined = lines(c.count, "line");
    if (c.around == Around::row)
      lined = HStack({std::move(lined), VStack({Text("side").font(font)})}).spacing(0);
    if (c.around == Around::layer) lined = ZStack({std::move(lined)});
    Node column = VStack({std::move(lined), footer}).spacing(0);
    if (c.around == Around::heading)
      column = VStack({Text("heading").font(font), std::move(column)}).spacing(8);
    auto layout = layOut(std::move(column).frame({.width = 200, .height = 200}), {200, 200});
    EXPECT_DOUBLE_EQ(frameOf(layout, NodeKind::text, "footer").maxY(), 200) << "its padded box";
    EXPECT_DOUBLE_EQ(layout.size.height, 200) << "nothing scrolls but the scroll view";
    const Node* scroll = host->findAll(NodeKind::scroll).front();
    double room = 200 - 52 - (c.around == Around::heading ? 12 + 8 : 0);
    const Rect* scrolled = layout.frameOf(scroll->identity());
    EXPECT_DOUBLE_EQ(scrolled->height(), room);
    double bar = 12.0 * c.count > room ? FormMetrics::scrollBarWidth : 0;
    Size content = layout.scrollContentSizes.at(scroll->identity());
    EXPECT_DOUBLE_EQ(content.width, scrolled->width() - bar)
        << "the content scrolls across the scroll view's width beside its bar, where its lines "
           "are centred";
    // In a row the view is as wide as its lines, which wrap beside the bar.
    if (c.around == Around::row)
      EXPECT_GE(content.height, 12.0 * c.count);
    else
      EXPECT_DOUBLE_EQ(content.height, 12.0 * c.count);
  }

  // Two scroll views share what is left: the short one keeps its content, the tall one scrolls.
  auto pair = layOut(VStack({lines(3, "short"), lines(40, "tall"), footer})
                         .spacing(0)
                         .frame({.width = 200, .height = 200}),
                     {200, 200});
  auto heightOf = [&](std::string_view key) {
    for (const Node* s : host->findAll(NodeKind::scroll)) {
      if (s->identity().find(key) != std::string::npos)
        return pair.frameOf(s->identity())->height();
    }
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(heightOf("short"), 36);
  EXPECT_DOUBLE_EQ(heightOf("tall"), 200 - 52 - 36);
  EXPECT_DOUBLE_EQ(frameOf(pair, NodeKind::text, "footer").maxY(), 200);
  // A column with no room at all keeps its footer whole: the scroll views are the ones that go.
  auto none =
      layOut(VStack({lines(40, "line"), footer}).spacing(0).frame({.width = 200, .height = 40}),
             {200, 40});
  EXPECT_DOUBLE_EQ(none.frameOf(host->findAll(NodeKind::scroll).front()->identity())->height(), 0);
}

// A scroll view whose content is taller than itself shows its bar beside the content: the
// content takes the width left, so a row spanning it (a section's group, a trailing switch) ends
// where the bar begins. Content that fits, or a view without indicators, keeps the whole width.
TEST_F(FormLayoutTest, AScrollingViewKeepsItsContentClearOfItsBar) {
  Font font = Font::systemFont(10);  // 12 a line
  struct Case {
    const char* name;
    int lines;
    bool indicators;
    double contentWidth;
  };
  for (Case c : {Case{"scrolling", 40, true, 200 - FormMetrics::scrollBarWidth},
                 Case{"fitting", 5, true, 200}, Case{"without indicators", 40, false, 200}}) {
    SCOPED_TRACE(c.name);
    std::vector<Node> rows;
    rows.push_back(Text("wide").font(font).frame({.maxWidth = infinity}));
    rows.push_back(HStack({Text("label").font(font), Spacer(), Text("trailing").font(font)}));
    for (int i = 2; i < c.lines; ++i) rows.push_back(Text("line " + std::to_string(i)).font(font));
    auto layout = layOut(
        ScrollView(VStack(std::move(rows)).spacing(0).padding(0)).scrollIndicators(c.indicators),
        {200, 100});
    EXPECT_EQ(layout.size, (Size{200, 100}));
    EXPECT_DOUBLE_EQ(layout.scrollContentSizes.begin()->second.width, c.contentWidth);
    EXPECT_DOUBLE_EQ(frameOf(layout, NodeKind::text, "wide").maxX(), c.contentWidth);
    EXPECT_DOUBLE_EQ(frameOf(layout, NodeKind::text, "trailing").maxX(), c.contentWidth);
  }
}

TEST_F(FormLayoutTest, FramesCapAndStretch) {
  Font font = Font::systemFont(10);
  auto layout = layOut(VStack({Text("x").font(font).frame({.maxWidth = infinity, .minHeight = 48}),
                               VStack({Text("y").font(font)}).frame({.maxWidth = 360}).frame({})})
                           .frame({.maxWidth = infinity}),
                       {1000, 500});
  Rect x = frameOf(layout, NodeKind::text, "x");
  EXPECT_EQ(x.width(), 1000);
  EXPECT_EQ(x.height(), 48);
}

TEST_F(FormLayoutTest, LongTextWrapsAndScrolls) {
  Font font = Font::systemFont(10);
  std::string words = "one two three four five six seven eight nine ten";
  auto layout = layOut(ScrollView(VStack({Text(words).font(font)}).padding(0)), {60, 30});
  Rect text = frameOf(layout, NodeKind::text, words);
  EXPECT_LE(text.width(), 60);
  EXPECT_GT(text.height(), 30) << "it wraps onto more lines than fit";
  EXPECT_EQ(layout.size, (Size{60, 30}));
  ASSERT_EQ(layout.scrollContentSizes.size(), 1u);
  EXPECT_GT(layout.scrollContentSizes.begin()->second.height, 30);

  auto lines = FormLayout::wrap("aaaa bb cc", font, 34);
  EXPECT_EQ(lines, (std::vector<std::string>{"aaaa", "bb cc"}));
  auto single = layOut(Text(words).font(font).lineLimit(1), {60, 30});
  EXPECT_EQ(frameOf(single, NodeKind::text, words).height(), 12);
}

// A bordered button's room around its label grows with its control size; a plain one has none.
TEST_F(FormLayoutTest, ButtonsTakeTheRoomOfTheirStyleAndSize) {
  Font font = Font::systemFont(10);  // a line of 12
  struct Case {
    ButtonStyle style;
    ControlSize size;
    double height;
  };
  for (const Case& c : {Case{ButtonStyle::plain, ControlSize::large, 12},
                        Case{ButtonStyle::borderedProminent, ControlSize::regular,
                             12 + 2 * FormMetrics::buttonChromeVertical},
                        Case{ButtonStyle::borderedProminent, ControlSize::large,
                             12 + 2 * FormMetrics::largeButtonChromeVertical}}) {
    auto layout =
        layOut(Button({Text("Go").font(font)}, [] {}).buttonStyle(c.style).controlSize(c.size),
               {300, 300});
    EXPECT_EQ(frameOf(layout, NodeKind::button, "Go").height(), c.height)
        << static_cast<int>(c.style) << "/" << static_cast<int>(c.size);
  }
}

// A row too narrow for its children's ideal widths: the wrapping text gives way, and the short
// trailing one keeps its width inside the row (it was pushed past the row's end, as a
// permission card's "Granted" was past its border).
TEST_F(FormLayoutTest, ARowTooNarrowWrapsItsTextAndKeepsTheTrailingOneInside) {
  Font font = Font::systemFont(10);  // 5 points a character, 12 a line
  std::string words = "a long explanation of what this row does for you";
  auto layout = layOut(HStack({Text("ok").font(font).frame({.width = 24}), Text(words).font(font),
                               Spacer(), Text("Granted").font(font)})
                           .spacing(12)
                           .frame({.maxWidth = infinity}),
                       {200, 300});
  Rect trailing = frameOf(layout, NodeKind::text, "Granted");
  Rect text = frameOf(layout, NodeKind::text, words);
  EXPECT_EQ(trailing.width(), 35);
  EXPECT_LE(trailing.maxX(), 200);
  EXPECT_LE(text.maxX() + 12, trailing.x()) << "the texts do not overlap";
  EXPECT_GT(text.height(), 12) << "the long text wraps instead";
  // A row that fits keeps its children at their ideal widths.
  auto fits =
      layOut(HStack({Text("ab").font(font), Spacer(), Text("Granted").font(font)}), {200, 300});
  EXPECT_EQ(frameOf(fits, NodeKind::text, "Granted").width(), 35);
  EXPECT_EQ(frameOf(fits, NodeKind::text, "ab").width(), 10);
}

// Every section of a grouped form spans its width, also one whose rows are all narrower than
// the form (a button and a wrapped caption), so that their groups line up.
// A labelled row's value keeps to the room its label leaves: one line is cut there, a wrapped
// value grows the row; neither is drawn over the label.
TEST_F(FormLayoutTest, ALabelledValueKeepsBesideItsLabel) {
  Font font = Font::systemFont(10);  // 5 points a character, 12 a line
  std::string longValue = "abcd";
  for (int i = 0; i < 11; ++i) longValue += " abcd";  // 295 points on one line
  struct Case {
    std::optional<int> lines;
    double height;
  } cases[] = {{1, 12}, {std::nullopt, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines ? "one line" : "wrapped");
    Node value = Text(longValue).font(font);
    if (c.lines) value = std::move(value).lineLimit(*c.lines);
    auto layout =
        layOut(LabeledContent("Account", std::move(value)).font(font).frame({.maxWidth = infinity}),
               {200, 300});
    Rect row = frameOf(layout, NodeKind::labeledContent, "Account");
    Rect shown = frameOf(layout, NodeKind::text, longValue);
    EXPECT_GE(shown.x(), row.x() + 35 + FormMetrics::labelGap) << "clear of the label";
    EXPECT_DOUBLE_EQ(shown.maxX(), row.maxX());
    EXPECT_DOUBLE_EQ(shown.height(), c.height);
    EXPECT_GE(row.height(), c.height);
  }
  // A short value sits at the trailing edge as before.
  auto layout = layOut(
      LabeledContent("Version", Text("1.2").font(font)).font(font).frame({.maxWidth = infinity}),
      {200, 300});
  EXPECT_EQ(frameOf(layout, NodeKind::text, "1.2"), Rect(185, 0, 15, 12));
}

TEST_F(FormLayoutTest, SectionsOfAFormShareItsWidth) {
  std::string caption =
      "Signs you out and clears local data on this machine, then returns to setup. Your "
      "account is not affected.";
  auto layout = layOut(
      Form({Section("Wide", {Toggle("Switch", true, [](bool) {})}),
            Section("Narrow", {Button("Reset", [] {}), Text(caption).font(Font::systemFont(10))}),
            Section("Short", {Text("x")})}),
      {460, 400});
  Rect wide = frameOf(layout, NodeKind::section, "Wide");
  EXPECT_EQ(wide.x(), FormMetrics::formInset);
  EXPECT_EQ(wide.width(), 460 - 2 * FormMetrics::formInset);
  for (std::string_view header : {"Narrow", "Short"}) {
    Rect section = frameOf(layout, NodeKind::section, header);
    EXPECT_EQ(section.x(), wide.x()) << header;
    EXPECT_EQ(section.width(), wide.width()) << header;
  }
  Rect text = frameOf(layout, NodeKind::text, caption);
  EXPECT_EQ(text.x(), wide.x() + FormMetrics::sectionInset) << "rows keep the group's inset";
  EXPECT_GT(text.height(), 12) << "the caption wraps";
}

}  // namespace
}  // namespace platform::forms
