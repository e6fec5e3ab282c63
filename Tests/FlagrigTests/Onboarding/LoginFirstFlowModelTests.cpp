#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Flagrig/Onboarding/LoginFirstFlowModel.h"

namespace flagrig::testing {
namespace {

using Field = LoginFirstFlowModel::Field;

TEST(LoginFirstFlowModelTest, OnlyRealChangesNotifyAndEachOnce) {
  LoginFirstFlowModel model(LoginFirstStep::signIn);
  std::vector<Field> heard;
  auto observation = model.observe([&](Field f) { heard.push_back(f); });

  struct Case {
    const char* what;
    std::function<void()> write;
    std::vector<Field> expected;
  };
  const std::string text = "Service unavailable.";
  const std::vector<Case> cases = {
      {"same step", [&] { model.setStep(LoginFirstStep::signIn); }, {}},
      {"same working flag", [&] { model.setWorking(false); }, {}},
      {"absent message cleared", [&] { model.clearErrorMessage(); }, {}},
      {"new step", [&] { model.setStep(LoginFirstStep::permissions); }, {Field::step}},
      {"working", [&] { model.setWorking(true); }, {Field::isWorking}},
      {"message", [&] { model.setErrorMessage(text); }, {Field::errorMessage}},
      // Another string with the same content is the same value.
      {"equal message", [&] { model.setErrorMessage(std::string(text.c_str())); }, {}},
      {"other message",
       [&] { model.setErrorMessage("Sign-in failed. Try again."); },
       {Field::errorMessage}},
      {"empty is not absent", [&] { model.setErrorMessage(""); }, {Field::errorMessage}},
      {"cleared", [&] { model.clearErrorMessage(); }, {Field::errorMessage}},
  };
  for (const auto& c : cases) {
    heard.clear();
    c.write();
    EXPECT_EQ(heard, c.expected) << c.what;
  }
}

TEST(LoginFirstFlowModelTest, ARemovedObserverHearsNothingEvenMidNotification) {
  LoginFirstFlowModel model(LoginFirstStep::signIn);
  int first = 0, second = 0;
  std::unique_ptr<LoginFirstFlowModel::Observation> b;
  auto a = model.observe([&](Field) {
    ++first;
    b.reset();  // the first observer ends the second one while the change is being told
  });
  b = model.observe([&](Field) { ++second; });
  model.setWorking(true);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  a.reset();
  EXPECT_EQ(model.observerCount(), 0u);
  model.setWorking(false);
  EXPECT_EQ(first, 1);
}

// Ending an observation after its model is gone touches nothing: the model's observers went
// with it (and with them what they held), and a later model's observer, even one with the same
// number, keeps hearing its own model.
TEST(LoginFirstFlowModelTest, AnObservationMayOutliveItsModel) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> heldByObserver = held;
  auto model = std::make_unique<LoginFirstFlowModel>(LoginFirstStep::permissions);
  auto observation = model->observe([held](Field) { ++*held; });
  held.reset();
  model->setWorking(true);
  EXPECT_EQ(*heldByObserver.lock(), 1);
  model.reset();
  EXPECT_TRUE(heldByObserver.expired()) << "the observer went with its model";

  auto later = std::make_unique<LoginFirstFlowModel>(LoginFirstStep::signIn);
  std::vector<Field> heard;
  auto laterObservation = later->observe([&](Field f) { heard.push_back(f); });
  observation.reset();
  EXPECT_EQ(later->observerCount(), 1u);
  later->setWorking(true);
  EXPECT_EQ(heard, std::vector<Field>{Field::isWorking});
}

}  // namespace
}  // namespace flagrig::testing
