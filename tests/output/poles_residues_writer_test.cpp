/*
 * Compares the whole text of a poles and residues file, character by character, for small models
 * built by hand. The stream overload is checked against written-out text, once with four empty
 * groups and once with entries of every kind. The overload that takes a path is then checked
 * against the stream overload, so the format is spelled out in one place only. blanks, kZero and
 * kOne supply the padding of the number fields.
 */
#include "output/poles_residues_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/hand_model.h"
#include "support/test_support.h"

namespace tesk {
namespace {

using testing::hand_band_pass;
using testing::hand_group;

// n must not be negative: the cast would turn it into a huge length, which std::string rejects
// with an exception.
std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// "%30.20E" fields: 26 characters for a positive number with a two-digit
// exponent, so four blanks before it; three before a negative one.
const std::string kZero = blanks(4) + "0.00000000000000000000E+00";
const std::string kOne = blanks(4) + "1.00000000000000000000E+00";

// The banner, the domain line and the four count lines.
TEST(PolesResiduesWriter, EmptyModelGivesEightLines) {
  // A group without entries leaves only its count line. Empty lines belong to entries, one after
  // each, so none appears here.
  std::ostringstream out;
  write_poles_residues(out, 3, testing::model_of(3, {}, {}, {}, {}));
  EXPECT_EQ(out.str(),
            "! Quorvane Version 3.0\n"
            "!\n"
            "! 3-port Y-macromodels [Unit:Rad]\n"
            "! Domain: Y\n"
            "! 0 Low-pass poles and residues\n"
            "! 0 Band-pass poles and residues\n"
            "! 0 High-pass poles and residues\n"
            "! 0 All-pass poles and residues\n");
}

TEST(PolesResiduesWriter, EveryKindOfEntryOnTwoPorts) {
  const int N = 2;
  // Residues go row by row: (1,1), (1,2), (2,1), (2,2). The four values differ, so swapped rows
  // and columns would be caught.
  const PoleGroup lp = hand_group(N, {{{-1e9, 0}, {{2e9, 0}, {-0.5, 0}, {0.25, 0}, {1e-3, 0}}}});
  // One member goes in and two entries come out, the pole -1e8 + 3e9j and its conjugate.
  // Conjugation also turns a zero imaginary part into -0.0, so the second entry shows a minus sign
  // where the first has kZero.
  const PoleGroup bp =
      hand_band_pass(N, {{{-1e8, 3e9}, {{1, 0.5}, {0, 0}, {-2, -0.25}, {0.125, 0}}}});
  const PoleGroup hp = hand_group(N, {{{-4, 0}, {{0.5, 0}, {0, 0}, {0, 0}, {-8, 0}}}});
  // The stored all-pass pole is 0; the file shows 1.0, 1.0.
  const PoleGroup ap = hand_group(N, {{{0, 0}, {{0.5, 0.25}, {0, 0}, {0, 0}, {-1, 0}}}});
  std::ostringstream out;
  write_poles_residues(out, N, testing::model_of(N, lp, bp, hp, ap));

  const std::string r = blanks(10);  // residue lines of L, B and H entries
  const std::string a = blanks(11);  // residue lines of all-pass entries
  // The band-pass heading counts entries, not pairs, so the single pair gives 2.
  EXPECT_EQ(out.str(),
            "! Quorvane Version 3.0\n"
            "!\n"
            "! 2-port Y-macromodels [Unit:Rad]\n"
            "! Domain: Y\n"
            "! 1 Low-pass poles and residues\n" +
                blanks(3) + "-1.00000000000000000000E+09  " + kZero + "\n" +  //
                r + blanks(4) + "2.00000000000000000000E+09  " + kZero + "\n" + r + blanks(3) +
                "-5.00000000000000000000E-01  " + kZero + "\n" + r + blanks(4) +
                "2.50000000000000000000E-01  " + kZero + "\n" +
                // 0.001 is 1.000000000000000020816681711721685...e-3 in binary.
                r + blanks(4) + "1.00000000000000002082E-03  " + kZero + "\n" +  //
                "\n"
                "! 2 Band-pass poles and residues\n" +
                blanks(3) + "-1.00000000000000000000E+08  " + blanks(4) +
                "3.00000000000000000000E+09\n" +  //
                r + kOne + "  " + blanks(4) + "5.00000000000000000000E-01\n" + r + kZero + "  " +
                kZero + "\n" + r + blanks(3) + "-2.00000000000000000000E+00  " + blanks(3) +
                "-2.50000000000000000000E-01\n" + r + blanks(4) + "1.25000000000000000000E-01  " +
                kZero + "\n" +  //
                "\n" + blanks(3) + "-1.00000000000000000000E+08  " + blanks(3) +
                "-3.00000000000000000000E+09\n" +  //
                r + kOne + "  " + blanks(3) + "-5.00000000000000000000E-01\n" + r + kZero + "  " +
                blanks(3) + "-0.00000000000000000000E+00\n" + r + blanks(3) +
                "-2.00000000000000000000E+00  " + blanks(4) + "2.50000000000000000000E-01\n" + r +
                blanks(4) + "1.25000000000000000000E-01  " + blanks(3) +
                "-0.00000000000000000000E+00\n" +  //
                "\n"
                "! 1 High-pass poles and residues\n" +
                blanks(3) + "-4.00000000000000000000E+00  " + kZero + "\n" +  //
                r + blanks(4) + "5.00000000000000000000E-01  " + kZero + "\n" + r + kZero + "  " +
                kZero + "\n" +                                                    //
                r + kZero + "  " + kZero + "\n" +                                 //
                r + blanks(3) + "-8.00000000000000000000E+00  " + kZero + "\n" +  //
                "\n"
                "! 1 All-pass poles and residues\n" +
                kOne + "  " + kOne + "\n" +  //
                a + blanks(4) + "5.00000000000000000000E-01  " + blanks(4) +
                "2.50000000000000000000E-01\n" + a + kZero + "  " + kZero + "\n" +  //
                a + kZero + "  " + kZero + "\n" +                                   //
                a + blanks(3) + "-1.00000000000000000000E+00  " + kZero + "\n" +    //
                "\n");
}

TEST(PolesResiduesWriter, FileHoldsTheStreamText) {
  const testing::TempDir dir;
  const std::string path = (dir.path() / "model.m1p").string();
  const PoleGroup lp = hand_group(1, {{{-2, 0}, {{4, 0}}}});
  std::string reason;
  ASSERT_TRUE(write_poles_residues(path, 1, testing::model_of(1, lp, {}, {}, {}), &reason))
      << reason;
  // The expected text comes from the stream overload for the same model, which leaves only the way
  // into the file to be tested.
  std::ostringstream out;
  write_poles_residues(out, 1, testing::model_of(1, lp, {}, {}, {}));
  EXPECT_EQ(testing::read_text(path), out.str());

  // The folder named here is never created, so the save has to fail; its wording is left open.
  EXPECT_FALSE(write_poles_residues((dir.path() / "missing" / "m.m1p").string(), 1,
                                    testing::model_of(1, lp, {}, {}, {}), &reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tesk
