/*
 * Table-driven checks of the three text functions against literal expected strings. Each case
 * builds a Binding or StickAxis from a default-constructed one and compares the produced text.
 * Together the cases cover SDL names, the numbered fallbacks, " / " joining, the sign and hat
 * suffixes, and how each ControllerFields value chooses between game-controller and raw fields.
 */
#include "binding_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace vc = vtr_controls;
using vtr::ControllerFields;

vc::Binding unbound() { return vc::Binding{}; }

// Starts from a default Binding and lets the lambda set fields; the lambdas use the comma operator
// to set several fields in one statement.
vc::Binding with(const std::function<void(vc::Binding&)>& set) {
  vc::Binding b;
  set(b);
  return b;
}

TEST(BindingText, KeyboardAndMouse) {
  const struct {
    vc::Binding binding;
    std::string text;
  } cases[] = {
      {unbound(), "Unbound"},
      {with([](vc::Binding& b) { b.key = 44; }), "Space"},
      {with([](vc::Binding& b) { b.key = 41; }), "Escape"},
      {with([](vc::Binding& b) { b.mouse = 3; }), "Mouse 3"},
      {with([](vc::Binding& b) { b.key = 20, b.mouse = 1; }), "Q / Mouse 1"},
      {with([](vc::Binding& b) { b.key = 511; }), "Key 511"},  // SDL has no name for it
      {with([](vc::Binding& b) { b.pad_button = 0, b.joy_button = 1; }), "Unbound"},
  };
  // Controller fields are set in the last case to show that keyboard text ignores them.
  for (const auto& c : cases) EXPECT_EQ(vtr::keyboard_text(c.binding), c.text);
}

TEST(BindingText, ControllerFieldsOfTheDevice) {
  // Both a pad and a raw button are bound, so each ControllerFields value shows which side it
  // reads.
  const vc::Binding both = with([](vc::Binding& b) { b.pad_button = 1, b.joy_button = 3; });
  // Only raw fields are bound: game_controller then gives "Unbound", while either falls back to
  // the raw text.
  const vc::Binding raw_only =
      with([](vc::Binding& b) { b.joy_axis = 2, b.joy_sign = -1, b.joy_hat = 0, b.joy_hat_value = 4; });
  const struct {
    vc::Binding binding;
    ControllerFields fields;
    std::string text;
  } cases[] = {
      {unbound(), ControllerFields::either, "Unbound"},
      {with([](vc::Binding& b) { b.pad_button = 1; }), ControllerFields::game_controller, "b"},
      {with([](vc::Binding& b) { b.pad_button = 11; }), ControllerFields::game_controller, "dpup"},
      {with([](vc::Binding& b) { b.pad_axis = 4, b.pad_sign = -1; }), ControllerFields::game_controller,
       "lefttrigger-"},
      {with([](vc::Binding& b) { b.pad_axis = 0; }), ControllerFields::game_controller, "leftx+"},
      {with([](vc::Binding& b) { b.joy_button = 3; }), ControllerFields::raw_joystick, "Button 3"},
      {raw_only, ControllerFields::raw_joystick, "Axis 2- / Hat 0:4"},
      {both, ControllerFields::raw_joystick, "Button 3"},
      {both, ControllerFields::game_controller, "b"},
      {both, ControllerFields::either, "b"},
      {raw_only, ControllerFields::either, "Axis 2- / Hat 0:4"},
      {raw_only, ControllerFields::game_controller, "Unbound"},
  };
  for (const auto& c : cases) EXPECT_EQ(vtr::controller_text(c.binding, c.fields), c.text);
}

TEST(BindingText, StickAxes) {
  const struct {
    vc::StickAxis stick;
    ControllerFields fields;
    std::string text;
  } cases[] = {
      {{1, true, -1}, ControllerFields::game_controller, "lefty (flipped)"},
      {{2, false, 5}, ControllerFields::either, "rightx"},
      {{2, false, 5}, ControllerFields::raw_joystick, "Joystick axis 5"},
      {{-1, false, 5}, ControllerFields::either, "Joystick axis 5"},
      {{-1, true, 5}, ControllerFields::game_controller, "Unbound (flipped)"},
      {{-1, false, -1}, ControllerFields::either, "Unbound"},
  };
  for (const auto& c : cases) EXPECT_EQ(vtr::stick_text(c.stick, c.fields), c.text);
}

}  // namespace
