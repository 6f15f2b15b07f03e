/*
 * Checks the conversion from dialog units to pixels, then how place() applies it to controls, then
 * the sizes of whole windows. Expected values are computed from the font in use, so the tests hold
 * for different fonts and no pixel counts are written down.
 */
#include "views/dialog_units.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include "app/plot_data.h"
#include "views/live_view.h"
#include "views/plot_dialog.h"
#include "views/plot_setup_dialog.h"
#include "views/reduce_dialog.h"

namespace tesk::views {
namespace {

TEST(DialogUnits, QuarterCharacterWidthAndEighthHeightRounded) {
  const QFont font = QApplication::font();
  const DialogUnits units(font);
  const QFontMetrics metrics(font);
  // The letters' average width, rounded to the nearest pixel.
  const double letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
  EXPECT_LE(std::abs(units.char_width() - letters), 0.5 + 1e-9);
  EXPECT_EQ(units.char_height(), metrics.height());
  const int c = units.char_width();
  const int h = units.char_height();
  for (const int du : {0, 1, 2, 3, 4, 7, 50, 362}) {
    // Adding half the divisor rounds to nearest: with c = 7, 3 units are 23 / 4 = 5 pixels, for an
    // exact 5.25.
    EXPECT_EQ(units.x(du), (du * c + 2) / 4) << du;
    // Likewise with h = 15, 3 units are 49 / 8 = 6 pixels, for an exact 5.625.
    EXPECT_EQ(units.y(du), (du * h + 4) / 8) << du;
  }
  EXPECT_EQ(units.rect(14, 8, 163, 40), QRect(units.x(14), units.y(8), units.x(163), units.y(40)));
}

TEST(DialogUnits, TextsGrowToTheirHintEditsKeepTheirWidth) {
  QWidget parent;
  const DialogUnits units(parent.font());
  // The parent owns both controls and deletes them.
  auto* label = new QLabel("A text much longer than the two units it is given", &parent);
  place(label, units, 10, 10, 2, 8);
  EXPECT_EQ(label->x(), units.x(10));
  EXPECT_EQ(label->width(), label->sizeHint().width());
  auto* edit = new QLineEdit(&parent);
  place(edit, units, 10, 30, 20, 1);
  EXPECT_EQ(edit->width(), units.x(20));
  // Taller than the template's height: grown evenly about its centre line.
  EXPECT_EQ(edit->height(), edit->sizeHint().height());
  // One pixel of slack, since a centre in whole pixels shifts when the height changes between odd
  // and even.
  EXPECT_NEAR(edit->geometry().center().y(), units.rect(10, 30, 20, 1).center().y(), 1);
}

TEST(DialogUnits, WindowsTakeTheirTemplateSizes) {
  ReductionSettings settings;
  ReduceDialog reduce(settings, nullptr);
  // These units serve all four windows, so the test relies on the windows sharing one font.
  const DialogUnits units(reduce.font());
  // The template's 202 × 143 and the figures of the reduced model below it
  // (60 units: up to seven lines).
  EXPECT_EQ(reduce.size(), units.size(202, 203));
  PlotSetupDialog plot_setup(4, nullptr);
  EXPECT_EQ(plot_setup.size(), units.size(181, 125));
  PlotData plot;
  PlotDialog plot_window(plot, nullptr);
  EXPECT_EQ(plot_window.size(), units.size(300, 250));
  LiveViewData curves;
  LiveView live_view(curves, nullptr);
  EXPECT_EQ(live_view.size(), units.size(362, 118));
}

}  // namespace
}  // namespace tesk::views
