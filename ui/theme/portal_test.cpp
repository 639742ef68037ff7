// The desktop's reduced-motion preference through a settings portal on a private D-Bus session:
// read without waiting for the answer, and followed as it changes.
#include <gtest/gtest.h>


#include "testing/qt_loop.h"
#include "ui/theme/fake_portal.h"
#include "ui/theme/motion.h"

namespace vexo::ui {
namespace {

using vexo::testing::spinUntil;

const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// Members are destroyed in reverse order, so the portal goes before the bus it is served on.
class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus_.running()) GTEST_SKIP() << "no dbus-daemon here (scripts/setup installs it)";
    ASSERT_TRUE(portal_.serve(bus_.connect(QStringLiteral("portal"))));
  }
  testing::PrivateBus bus_;
  testing::FakePortal portal_;
};

TEST_F(Portal, MotionIsReadWithoutWaitingAndFollowsEachChange) {
  portal_.set(kGnome, QStringLiteral("enable-animations"), false);
  DesktopMotion motion(bus_.connect(QStringLiteral("app")));
  // The answer is delivered by the event loop, which has not run since the constructor, so the
  // initial false is still in place here.
  EXPECT_FALSE(motion.reduced()) << "motion stays on until the portal has answered";
  ASSERT_TRUE(spinUntil([&] { return motion.reduced(); }));
  // One read for each of the two PortalSetting members.
  EXPECT_EQ(portal_.reads(), 2);

  portal_.change(kGnome, QStringLiteral("enable-animations"), true);
  ASSERT_TRUE(spinUntil([&] { return !motion.reduced(); }));
  // The value must be unsigned: reducedFromDesktop compares the exact type, so a plain int 1 would
  // count as unknown. At 1u it wins although enable-animations is now true.
  portal_.change(kAppearance, QStringLiteral("reduced-motion"), 1u);
  ASSERT_TRUE(spinUntil([&] { return motion.reduced(); }));
  // The same key of another group is not the setting.
  portal_.change(QStringLiteral("org.example"), QStringLiteral("reduced-motion"), 0u);
  portal_.change(kAppearance, QStringLiteral("reduced-motion"), 0u);
  ASSERT_TRUE(spinUntil([&] { return !motion.reduced(); }));
  EXPECT_EQ(portal_.reads(), 2) << "changes arrive as signals, not by asking again";
}

TEST_F(Portal, ASettingFollowsItsValue) {
  portal_.set(kAppearance, QStringLiteral("color-scheme"), 1u);
  PortalSetting scheme(bus_.connect(QStringLiteral("app")), kAppearance,
                       QStringLiteral("color-scheme"));
  int changes = 0;
  // Connecting after construction misses nothing, since the answer cannot arrive before the loop
  // spins.
  QObject::connect(&scheme, &PortalSetting::changed, [&] { ++changes; });
  ASSERT_TRUE(spinUntil([&] { return scheme.value().isValid(); }));
  EXPECT_EQ(scheme.value(), QVariant(1u));
  portal_.change(kAppearance, QStringLiteral("color-scheme"), 2u);
  ASSERT_TRUE(spinUntil([&] { return scheme.value() == QVariant(2u); }));
  // One change is the answer to the read (1), the other the reported change to 2.
  EXPECT_EQ(changes, 2);
}

TEST_F(Portal, AMissingSettingStaysUnknown) {
  PortalSetting missing(bus_.connect(QStringLiteral("app")), kAppearance,
                        QStringLiteral("color-scheme"));
  // The count shows that the request reached the portal, not that its answer came back, hence the
  // further spin before the value is checked.
  ASSERT_TRUE(spinUntil([&] { return portal_.reads() == 1; }));
  vexo::testing::spinOnce();
  EXPECT_FALSE(missing.value().isValid());
}

}  // namespace
}  // namespace vexo::ui
