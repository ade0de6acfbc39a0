// The parameter window's stored layout: every control lies inside the
// window (a radio inside its option group), and no two controls lie on one
// another, so that none hides another or takes its clicks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "procedure/parameter_window.h"

namespace {

using platform::ControlDesc;
using platform::ControlKind;
using platform::kDefaultSize;

// A control's box in dialog units. A size left to the platform is not known
// here: such a side counts as one unit, so the control's corner still counts.
struct Box {
  int left, top, right, bottom;   // right and bottom excluded

  static Box of(const ControlDesc& c) {
    return {c.x, c.y, c.x + (c.width == kDefaultSize ? 1 : c.width),
            c.y + (c.height == kDefaultSize ? 1 : c.height)};
  }
  bool holds(const Box& b) const {
    return b.left >= left && b.top >= top && b.right <= right && b.bottom <= bottom;
  }
  bool meets(const Box& b) const {
    return left < b.right && b.left < right && top < b.bottom && b.top < bottom;
  }
};

std::string describe(const ControlDesc& c) {
  return "control " + std::to_string(c.number) + " at (" + std::to_string(c.x) + ", " +
         std::to_string(c.y) + ")";
}

// The sheet and its tabs hold the controls drawn on them; a tab's place is
// its sheet's.
bool is_container(const ControlDesc& c) {
  return c.kind == ControlKind::Sheet || c.kind == ControlKind::Tab;
}

class ParameterWindowLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    plema::StoreParameterWindow();
    w = platform::stored_window(plema::kParameterWindow);
    ASSERT_FALSE(w.controls.empty());
  }
  platform::WindowDesc w;
};

TEST_F(ParameterWindowLayout, EveryControlLiesInsideTheWindowAndARadioInsideItsGroup) {
  const Box window{0, 0, w.width, w.height};
  for (const ControlDesc& c : w.controls) {
    if (c.kind == ControlKind::Tab) continue;
    EXPECT_TRUE(window.holds(Box::of(c))) << describe(c) << " is outside the window";
    if (c.kind != ControlKind::Radio) continue;
    const ControlDesc* group = w.control(c.parent);
    ASSERT_NE(group, nullptr) << describe(c) << ": its group " << c.parent << " does not exist";
    EXPECT_EQ(group->kind, ControlKind::Option) << describe(c);
    EXPECT_TRUE(Box::of(*group).holds(Box::of(c))) << describe(c) << " is outside its group";
  }
}

TEST_F(ParameterWindowLayout, NoTwoControlsLieOnOneAnother) {
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    const ControlDesc& a = w.controls[i];
    if (is_container(a)) continue;
    for (std::size_t j = i + 1; j < w.controls.size(); ++j) {
      const ControlDesc& b = w.controls[j];
      if (is_container(b) || a.parent == b.number || b.parent == a.number) continue;
      EXPECT_FALSE(Box::of(a).meets(Box::of(b))) << describe(a) << " and " << describe(b) << " overlap";
    }
  }
}

}  // namespace
