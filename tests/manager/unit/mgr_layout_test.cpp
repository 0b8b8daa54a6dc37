// The main window as a user sees it, read back from the widgets' geometry:
// status lines wide enough for their longest text, bars whose drawing areas
// hold their whole face, caption and value rows in line, and values marked
// stale while communication is lost.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "create.h"
#include "init.h"
#include "kwenview.h"
#include "main_scr.h"
#include "meter.h"
#include "mgrdriver.h"
#include "util.h"

using mgrtest::ManagerUi;

namespace {

struct Box {
    int x, y, width, height;
    int right() const { return x + width; }
    int middle() const { return y + height / 2; }
};

// Where a widget is on the screen.
Box Where(Widget w) {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    XtTranslateCoords(w, 0, 0, &x, &y);
    return {x, y, width, height};
}

Widget Named(const char* name) {
    return XtNameToWidget(app_main, (std::string("*") + name).c_str());
}

// The width a label needs to show its text whole.
int NeededWidth(Widget label) {
    XmString text = nullptr;
    XmRenderTable fonts = nullptr;
    Dimension marginWidth = 0, marginLeft = 0, marginRight = 0, shadow = 0, highlight = 0;
    XtVaGetValues(label, XmNlabelString, &text, XmNrenderTable, &fonts, XmNmarginWidth, &marginWidth,
                  XmNmarginLeft, &marginLeft, XmNmarginRight, &marginRight, XmNshadowThickness, &shadow,
                  XmNhighlightThickness, &highlight, nullptr);
    const int width = XmStringWidth(fonts, text);
    XmStringFree(text);
    return width + 2 * (marginWidth + shadow + highlight) + marginLeft + marginRight;
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override {
        UpsBuffer& r = ui_.record();
        r.upsInputVoltage[0] = 230;
        r.upsEstimatedChargeRemaining = 100;
        r.upsEstimatedMinutesRemaining = 99;
        r.upsOutputPercentLoad[0] = 87;
        r.upsSecondsOnBattery = 299;
        r.vekCountdownTimer = 299;
        r.nTempCelsius = 1;
        CopyField(r.upsIdentManufacturer, "TERVAIN");
        CopyField(r.upsIdentModel, "ZP 1500");
        ASSERT_TRUE(ui_.Start());
        ui_.Tick();
    }
    ManagerUi ui_;
};

// Every text a status line can show, whole in each of the three.
TEST_F(Layout, StatusLinesHoldTheirLongestText) {
    const char* texts[] = {"Input is normal", "Input is bad",      "Output is normal",      "Output is bad",
                           "On Battery",      "Boost Mode",        "Battery is normal",     "Battery is bad",
                           "No Remote Agent", "Communication is lost", "Monitor not running",
                           "Monitor starting", "Agentpoll not running", "Agentpoll starting"};
    for (Widget line : {in_msg, out_msg, batt_msg}) {
        const Box frame = Where(XtParent(line));
        const Box box = Where(line);
        EXPECT_LE(box.right(), frame.right()) << XtName(line) << " reaches past its frame";
        for (const char* text : texts) {
            SetLabelText(line, text);
            ui_.Drain();
            EXPECT_LE(NeededWidth(line), box.width) << XtName(line) << ": \"" << text << "\" is cut";
        }
    }
    // As the record brings it.
    ui_.record().vekUpsAlarmDescr = ALARM_COMM_LOST;
    ui_.Tick();
    EXPECT_EQ(ManagerUi::Text(in_msg), "Communication is lost");
    EXPECT_EQ(ui_.Screenshot(mgrtest::ArtifactPath("layout_comm_lost.png")), 0);
}

TEST_F(Layout, ChargeAndLoadAreStaleWhileCommunicationIsLost) {
    EXPECT_EQ(ManagerUi::Text(batt_cap_l), "100% 99M\nCapacity");
    EXPECT_EQ(ManagerUi::Text(load_l), "87%\nLoad");
    struct {
        uint32_t alarms, comm;
        bool stale;
    } steps[] = {{ALARM_COMM_LOST, 0, true}, {0, 0, false}, {0, 1, true}, {ALARM_INPUT_BAD, 0, false}};
    for (const auto& s : steps) {
        ui_.record().vekUpsAlarmDescr = s.alarms;
        ui_.record().nCommStatus = s.comm;
        ui_.Tick();
        EXPECT_EQ(ManagerUi::Text(batt_cap_l), s.stale ? "--% --M\nCapacity" : "100% 99M\nCapacity")
            << s.alarms << " " << s.comm;
        EXPECT_EQ(ManagerUi::Text(load_l), s.stale ? "--%\nLoad" : "87%\nLoad") << s.alarms << " " << s.comm;
    }
}

// The bars' faces are 61 by 94 with a black frame: their drawing areas hold
// them whole (the logo's height sets the load frame's size).
TEST_F(Layout, BarsShowTheirWholeFace) {
    Dimension logoH = 0;
    XtVaGetValues(logo, XmNheight, &logoH, nullptr);
    EXPECT_EQ(logoH, 266);
    for (Widget area : {batt_cap_p, load_p}) {
        const Box box = Where(area);
        EXPECT_EQ(box.width, 61) << XtName(area);
        EXPECT_EQ(box.height, 94) << XtName(area);
        EXPECT_LE(box.right(), Where(XtParent(area)).right()) << XtName(area);
        // (A read outside the window would end the test with an X error.)
        if (box.width < 61 || box.height < 94) continue;
        EXPECT_EQ(ui_.WindowPixel(area, 60, 93), 0x000000u) << XtName(area) << " frame corner";
        EXPECT_EQ(ui_.WindowPixel(area, 60, 50), 0x000000u) << XtName(area) << " right edge";
    }
}

struct Row {
    const char* caption;
    Widget* value;  // a stored handle, or null for a named widget
    const char* valueName;
};

Widget ValueOf(const Row& r) { return r.value ? *r.value : Named(r.valueName); }

// Captions and values of each group: every value in line with its caption,
// all values of a group in one column just right of the widest caption.
void ExpectRowsInLine(const std::vector<Row>& rows, const char* group) {
    // Where each caption's text ends (a caption's widget may be wider).
    int captionsRight = 0;
    for (const Row& r : rows) {
        const Widget caption = Named(r.caption);
        const int end = XmIsToggleButton(caption) ? Where(caption).right() : Where(caption).x + NeededWidth(caption);
        captionsRight = std::max(captionsRight, end);
    }
    const int column = Where(ValueOf(rows[0])).x;
    for (const Row& r : rows) {
        const Box caption = Where(Named(r.caption));
        const Box value = Where(ValueOf(r));
        EXPECT_NEAR(value.middle(), caption.middle(), 1) << group << ": " << r.caption;
        EXPECT_EQ(value.x, column) << group << ": " << r.caption;
    }
    EXPECT_GE(column, captionsRight) << group;
    EXPECT_LE(column - captionsRight, 16) << group << ": values far from their captions";
}

void ExpectWindowInLine() {
    ExpectRowsInLine({{"manu_caption", &id_manu, nullptr},
                      {"model_caption", &id_model, nullptr},
                      {"firm_caption", &id_firm, nullptr},
                      {"ident_caption", &wid_id, nullptr},
                      {"serial_caption", &wid_serial, nullptr}},
                     "identity");
    ExpectRowsInLine({{"in_v_caption", &cg_in_v, nullptr},
                      {"in_f_caption", &cg_in_f, nullptr},
                      {"out_v_caption", &cg_out_v, nullptr},
                      {"out_f_caption", &cg_out_f, nullptr},
                      {"out_a_caption", &cg_out_a, nullptr},
                      {"out_p_caption", &cg_out_p, nullptr}},
                     "ratings");
    ExpectRowsInLine({{"test_caption", &wtest_status, nullptr},
                      {"event_caption", &wlast_event1, nullptr},
                      {"event_caption2", &wlast_event2, nullptr}},
                     "events");
    ExpectRowsInLine({{"test_date_caption", &wtest_date, nullptr},
                      {"on_battery_caption", &sec_on_battery, nullptr},
                      {"switch_countdown", &countdown_dsp, nullptr}},
                     "countdown");
    // The two status groups share their rows.
    EXPECT_NEAR(Where(wtest_date).middle(), Where(wtest_status).middle(), 1);
    EXPECT_NEAR(Where(sec_on_battery).middle(), Where(wlast_event1).middle(), 1);
    EXPECT_NEAR(Where(countdown_dsp).middle(), Where(wlast_event2).middle(), 1);
    // Nothing overlaps the group to its right.
    int identRight = 0;
    for (Widget w : {id_manu, id_model, id_firm, wid_id, wid_serial})
        identRight = std::max(identRight, Where(w).right());
    EXPECT_GE(Where(Named("in_v_caption")).x - identRight, 16) << "ratings run into the identity";
    EXPECT_GE(Where(Named("test_date_caption")).x - Where(wlast_event1).right(), 8);
}

TEST_F(Layout, CaptionsAndValuesStayInLine) {
    ExpectWindowInLine();
    EXPECT_EQ(ui_.Screenshot(mgrtest::ArtifactPath("layout_rows.png")), 0);
}

TEST_F(Layout, LongManufacturerKeepsTheRowsInLine) {
    CopyField(ui_.record().upsIdentManufacturer,
              "A MANUFACTURER WHOSE NAME FILLS THE WHOLE FIELD: SIXTY-THREE OK");
    ui_.Tick();
    ASSERT_EQ(ManagerUi::Text(id_manu).size(), 63u);
    EXPECT_LE(NeededWidth(id_manu), Where(id_manu).width) << "the manufacturer is cut";
    ExpectWindowInLine();
    EXPECT_EQ(ui_.Screenshot(mgrtest::ArtifactPath("layout_long_manufacturer.png")), 0);
}

}  // namespace
