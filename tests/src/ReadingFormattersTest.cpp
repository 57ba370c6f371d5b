#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/Foundation.h"
#include "src/PowerMeter.h"
#include "src/PowerPanel.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"

namespace corvane {
namespace {

using foundation::Locale;

const Locale kEnglish{"en_US.UTF-8"};
const Locale kGerman{"de_DE.UTF-8"};
const Locale kFrench{"fr_FR.UTF-8"};
const Locale kEgyptianArabic{"ar_EG.UTF-8"};

constexpr std::optional<double> kAbsent = std::nullopt;

// Every test runs with LANGUAGE cleared and the process locale put back afterwards.
class ReadingFormatters : public ::testing::Test {
 protected:
  testing::ScopedProcessLocale processLocale;
};

struct WattsCase {
  const char* what;
  Locale locale;
  std::optional<double> watts;
  bool isSigned;
  std::string_view expected;
};

TEST_F(ReadingFormatters, WattsTextHasOneFractionDigitNoGroupingAndTheSignRules) {
  const WattsCase cases[] = {
      {"absent", kEnglish, kAbsent, false, "\u2013 W"},
      {"absent, signed", kEnglish, kAbsent, true, "\u2013 W"},
      {"absent in German", kGerman, kAbsent, true, "\u2013 W"},
      {"absent in French", kFrench, kAbsent, false, "\u2013 W"},
      {"absent in Arabic", kEgyptianArabic, kAbsent, true, "\u2013 W"},

      {"rounded to a tenth", kEnglish, 12.34, false, "12.3 W"},
      {"a whole number keeps its tenth", kEnglish, 5, false, "5.0 W"},
      {"never without the fraction digit", kEnglish, 7, false, "7.0 W"},
      {"signed positive", kEnglish, 3.21, true, "+3.2 W"},
      {"signed negative", kEnglish, -7.26, true, "-7.3 W"},
      {"signed, small positive shows zero", kEnglish, 0.3, true, "0.0 W"},
      {"signed, small negative shows zero without sign", kEnglish, -0.49, true, "0.0 W"},
      {"signed, -0.3 shows zero without sign", kEnglish, -0.3, true, "0.0 W"},
      {"signed, +0.5 is outside the dead band", kEnglish, 0.5, true, "+0.5 W"},
      {"signed, -0.5 is outside the dead band", kEnglish, -0.5, true, "-0.5 W"},
      {"signed, zero", kEnglish, 0.0, true, "0.0 W"},
      {"unsigned, small reading", kEnglish, 0.04, false, "0.0 W"},
      {"unsigned negative keeps the minus", kEnglish, -7.26, false, "-7.3 W"},
      {"tie to the even tenth below", kEnglish, 10.25, false, "10.2 W"},
      {"tie to the even tenth above", kEnglish, 10.75, false, "10.8 W"},
      {"signed tie", kEnglish, -0.75, true, "-0.8 W"},
      {"four digits, no separator", kEnglish, 1234.5, false, "1234.5 W"},
      {"seven digits, no separator", kEnglish, 1234567.25, false, "1234567.2 W"},

      {"German decimal comma", kGerman, 12.34, false, "12,3 W"},
      {"German signed", kGerman, 3.21, true, "+3,2 W"},
      {"German minus", kGerman, -7.26, true, "-7,3 W"},
      {"German, no grouping dot", kGerman, 12345.67, false, "12345,7 W"},

      {"French decimal comma", kFrench, 12.34, false, "12,3 W"},
      {"French minus", kFrench, -0.5, true, "-0,5 W"},
      {"French, no narrow no-break space grouping", kFrench, 12345.67, false, "12345,7 W"},

      {"Arabic-Indic digits", kEgyptianArabic, 12.34, false, "\u0661\u0662\u066B\u0663 W"},
      {"Arabic plus with letter mark", kEgyptianArabic, 3.21, true, "\u061C+\u0663\u066B\u0662 W"},
      {"Arabic minus with letter mark", kEgyptianArabic, -7.26, true,
       "\u061C-\u0667\u066B\u0663 W"},
      {"Arabic dead band", kEgyptianArabic, -0.3, true, "\u0660\u066B\u0660 W"},
      {"Arabic, no grouping", kEgyptianArabic, 12345.67, false,
       "\u0661\u0662\u0663\u0664\u0665\u066B\u0667 W"},
  };
  for (const WattsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wattsText(c.watts, c.isSigned, c.locale), c.expected);
  }
}

struct TitleCase {
  const char* what;
  Locale locale;
  std::optional<double> watts;
  std::int64_t minimumDigits;
  std::string_view expected;
};

TEST_F(ReadingFormatters, TitleTextPadsToTheMinimumDigitsWithFigureSpacesAndNeverCuts) {
  const TitleCase cases[] = {
      {"one digit, two wanted", kEnglish, 5.04, 2,
       "\u2007"
       "5.0 W"},
      {"two digits, two wanted", kEnglish, 12.3, 2, "12.3 W"},
      {"three digits, two wanted", kEnglish, 100.0, 2, "100.0 W"},
      {"absent", kEnglish, kAbsent, 2, "\u2007\u2007\u2013 W"},
      {"absent, three wanted", kEnglish, kAbsent, 3, "\u2007\u2007\u2007\u2013 W"},
      {"one digit, three wanted", kEnglish, 7.0, 3,
       "\u2007\u2007"
       "7.0 W"},
      {"three digits, three wanted", kEnglish, 100.0, 3, "100.0 W"},
      {"counted after rounding up", kEnglish, 9.96, 2, "10.0 W"},
      {"counted after rounding down", kEnglish, 9.94, 2,
       "\u2007"
       "9.9 W"},
      {"four digits are not cut", kEnglish, 1234.5, 3, "1234.5 W"},
      {"a minus stops the count", kEnglish, -3.2, 2, "\u2007\u2007-3.2 W"},
      {"nothing wanted", kEnglish, 5.0, 0, "5.0 W"},
      {"a negative minimum pads nothing", kEnglish, 5.0, -1, "5.0 W"},
      {"the lowest minimum pads nothing", kEnglish, 5.0, std::numeric_limits<std::int64_t>::min(),
       "5.0 W"},

      {"German", kGerman, 5.04, 2,
       "\u2007"
       "5,0 W"},
      {"French", kFrench, 12.34, 3,
       "\u2007"
       "12,3 W"},

      {"Arabic-Indic, one digit", kEgyptianArabic, 5.04, 2, "\u2007\u0665\u066B\u0660 W"},
      {"Arabic-Indic, two digits", kEgyptianArabic, 12.3, 2, "\u0661\u0662\u066B\u0663 W"},
      {"Arabic-Indic, one digit, three wanted", kEgyptianArabic, 7.0, 3,
       "\u2007\u2007\u0667\u066B\u0660 W"},
      {"Arabic-Indic, three digits", kEgyptianArabic, 100.0, 2, "\u0661\u0660\u0660\u066B\u0660 W"},
      {"Arabic-Indic, rounded up to two digits", kEgyptianArabic, 9.96, 2,
       "\u0661\u0660\u066B\u0660 W"},
      {"Arabic letter mark and minus stop the count", kEgyptianArabic, -3.2, 2,
       "\u2007\u2007\u061C-\u0663\u066B\u0662 W"},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(titleText(c.watts, c.minimumDigits, c.locale), c.expected);
  }
}

struct StatusCase {
  PowerState state;
  std::string_view english;
  std::string_view german;
  std::string_view french;
};

TEST_F(ReadingFormatters, StatusTextIsTheStatesTranslatedSentence) {
  const StatusCase cases[] = {
      {PowerState::charging(false), "Charging", "Wird geladen", "En charge"},
      {PowerState::charging(true), "Slow Charger", "Langsames Ladeger\u00E4t", "Chargeur lent"},
      {PowerState::battery(), "Power Source: Battery", "Stromquelle: Batterie",
       "Source d\u2019alimentation\u00A0: batterie"},
      {PowerState::charged(), "Fully Charged", "Vollst\u00E4ndig geladen", "Charge compl\u00E8te"},
      {PowerState::onHold(), "Charging On Hold", "Laden angehalten", "Charge en attente"},
      {PowerState::assisted(), "Power adapter can\u2019t keep up", "Netzteil kommt nicht nach",
       "L\u2019adaptateur secteur ne suffit pas"},
      {PowerState::noBattery(), "", "", ""},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(statusText(c.state, kEnglish), c.english);
    EXPECT_EQ(statusText(c.state, kGerman), c.german);
    EXPECT_EQ(statusText(c.state, kFrench), c.french);
    // No catalog for Arabic: the English text.
    EXPECT_EQ(statusText(c.state, kEgyptianArabic), c.english);
  }
}

struct PercentCase {
  const char* what;
  Locale locale;
  std::optional<std::int64_t> level;
  std::string_view expected;
};

TEST_F(ReadingFormatters, PercentTextIsTheLocalesPercentForm) {
  const PercentCase cases[] = {
      {"absent", kEnglish, std::nullopt, ""},
      {"absent in Arabic", kEgyptianArabic, std::nullopt, ""},
      {"English", kEnglish, 85, "85%"},
      {"empty battery", kEnglish, 0, "0%"},
      {"full battery", kEnglish, 100, "100%"},
      {"a level no hundredth of a double spoils", kEnglish, 57, "57%"},
      {"German: no-break space before the sign", kGerman, 85, "85\u00A0%"},
      {"French: no-break space before the sign", kFrench, 85, "85\u00A0%"},
      {"French full battery", kFrench, 100, "100\u00A0%"},
      {"Arabic-Indic digits, percent sign, letter mark", kEgyptianArabic, 85,
       "\u0668\u0665\u066A\u061C"},
      {"Arabic full battery", kEgyptianArabic, 100, "\u0661\u0660\u0660\u066A\u061C"},
  };
  for (const PercentCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(percentText(c.level, c.locale), c.expected);
  }
}

struct VoltsCase {
  const char* what;
  Locale locale;
  double volts;
  std::string_view expected;
};

TEST_F(ReadingFormatters, VoltsTextHasAtMostOneFractionDigit) {
  const VoltsCase cases[] = {
      {"trailing zero dropped", kEnglish, 20.0, "20 V"},
      {"one tenth kept", kEnglish, 15.5, "15.5 V"},
      {"rounded away", kEnglish, 9.02, "9 V"},
      {"rounded to the whole number", kEnglish, 20.04, "20 V"},
      {"tie to the even tenth below", kEnglish, 20.25, "20.2 V"},
      {"tie to the even tenth above", kEnglish, 20.75, "20.8 V"},
      {"an adapter that reports no voltage", kEnglish, 0.0, "0 V"},
      {"the locale's grouping", kEnglish, 1234.5, "1,234.5 V"},
      {"German", kGerman, 15.5, "15,5 V"},
      {"German grouping", kGerman, 1234.5, "1.234,5 V"},
      {"French", kFrench, 15.5, "15,5 V"},
      {"French grouping", kFrench, 1234.5, "1\u202F234,5 V"},
      {"Arabic-Indic", kEgyptianArabic, 20.0, "\u0662\u0660 V"},
      {"Arabic-Indic tenth", kEgyptianArabic, 15.5, "\u0661\u0665\u066B\u0665 V"},
  };
  for (const VoltsCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(voltsText(c.volts, c.locale), c.expected);
  }
}

struct RatingCase {
  const char* what;
  Locale locale;
  std::int64_t watts;
  std::string_view expected;
};

TEST_F(ReadingFormatters, AdapterRatingLabelIsTheTranslatedLabelWithPlainDigits) {
  const RatingCase cases[] = {
      {"English", kEnglish, 96, "96 W Power Adapter"},
      {"no grouping", kEnglish, 1000, "1000 W Power Adapter"},
      {"German", kGerman, 96, "96-W-Netzteil"},
      {"German, no grouping", kGerman, 1000, "1000-W-Netzteil"},
      {"French, no-break space before the unit", kFrench, 96, "Adaptateur secteur 96\u00A0W"},
      {"no catalog for Arabic: English with ASCII digits", kEgyptianArabic, 140,
       "140 W Power Adapter"},
  };
  for (const RatingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(adapterRatingLabel(c.watts, c.locale), c.expected);
  }
}

// The public formatters read the process locale at each call: numbers from LC_NUMERIC, texts
// from LC_MESSAGES.
TEST_F(ReadingFormatters, PublicFormattersFollowTheCurrentLocaleAtEachCall) {
  ASSERT_TRUE(processLocale.set(LC_ALL, "en_US.UTF-8")) << "run tools/install-deps.sh";
  EXPECT_EQ(wattsText(12.34, false), "12.3 W");
  EXPECT_EQ(titleText(5.04, 2),
            "\u2007"
            "5.0 W");
  EXPECT_EQ(percentText(85), "85%");
  EXPECT_EQ(voltsText(15.5), "15.5 V");
  EXPECT_EQ(statusText(PowerState::charged()), "Fully Charged");
  EXPECT_EQ(adapterRatingLabel(96), "96 W Power Adapter");

  ASSERT_TRUE(processLocale.set(LC_ALL, "de_DE.UTF-8"));
  EXPECT_EQ(wattsText(-7.26, true), "-7,3 W");
  EXPECT_EQ(percentText(85), "85\u00A0%");
  EXPECT_EQ(statusText(PowerState::charged()), "Vollst\u00E4ndig geladen");
  EXPECT_EQ(adapterRatingLabel(96), "96-W-Netzteil");

  // Region format and language apart: Arabic numbers, French texts.
  ASSERT_TRUE(processLocale.set(LC_NUMERIC, "ar_EG.UTF-8"));
  ASSERT_TRUE(processLocale.set(LC_MESSAGES, "fr_FR.UTF-8"));
  EXPECT_EQ(titleText(5.04, 2), "\u2007\u0665\u066B\u0660 W");
  EXPECT_EQ(voltsText(20.0), "\u0662\u0660 V");
  EXPECT_EQ(statusText(PowerState::charged()), "Charge compl\u00E8te");
  EXPECT_EQ(adapterRatingLabel(96), "Adaptateur secteur 96\u00A0W");

  // The C locale, as in a process that never adopted the user's settings.
  ASSERT_TRUE(processLocale.set(LC_ALL, "C"));
  EXPECT_EQ(wattsText(3.21, true), "+3.2 W");
  EXPECT_EQ(percentText(100), "100%");
  EXPECT_EQ(statusText(PowerState::onHold()), "Charging On Hold");
}

}  // namespace
}  // namespace corvane
