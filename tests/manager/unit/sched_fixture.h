// What the schedule editor tests share: the manager's tree on Xvfb with
// stand-ins on the monitor's and agentpoll's ports, the manager's own port
// open for acknowledgements, and a remote record to switch to.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>
#include <Xm/List.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "access.h"
#include "callback.h"
#include "init.h"
#include "ipc.h"
#include "mgrdriver.h"
#include "sched_edit.h"
#include "schedule.h"
#include "standin.h"
#include "util.h"

namespace schedtest {

inline ScheduleEntry Entry(int kind, int month, int day, int year, int hour, int minute, int second, int weekday,
                           int repeat) {
    return ScheduleEntry{kind, second, minute, hour, day, month, year, weekday, repeat};
}

inline bool SameEntry(const ScheduleEntry& a, const ScheduleEntry& b) {
    return a.nKind == b.nKind && a.nSec == b.nSec && a.nMin == b.nMin && a.nHour == b.nHour && a.nDay == b.nDay &&
           a.nMonth == b.nMonth && a.nYear == b.nYear && a.nWeekDay == b.nWeekDay && a.nRepeat == b.nRepeat;
}

// The codes that reached a stand-in, in order.
inline std::vector<int> Codes(const std::vector<IpcMessage>& messages) {
    std::vector<int> codes;
    for (const IpcMessage& m : messages) codes.push_back(m.code);
    return codes;
}

// Runs with another real user id, the effective one staying root (so only a
// check of the real id can tell), and back to root at the end.
class RealUid {
public:
    explicit RealUid(uid_t uid) { ok_ = setresuid(uid, 0, 0) == 0; }
    ~RealUid() {
        if (setresuid(0, 0, 0) != 0) ADD_FAILURE() << "uid not restored";
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

class ScheduleUi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports_.bound());
        ASSERT_EQ(OpenConnect(MANAGER_GUI_PORT), 0);
        ASSERT_TRUE(ui_.Start());
        for (const std::string& w : ui_.warnings()) ASSERT_EQ(w.find("not registered"), std::string::npos) << w;
        remote_ = std::make_unique<UpsBuffer>();
        InitialUpsInfo(remote_.get());
        record().nDateFormat = 1;
        record().vekUpsAlarmDescr = 0;
    }
    void TearDown() override {
        lpRemoteUpsBuffer = nullptr;
        CloseConnect();
    }
    UpsBuffer& record() { return *lpUpsBuffer; }
    // The shown record becomes the remote one (segment "3" stand-in).
    void GoRemote() {
        lpRemoteUpsBuffer = remote_.get();
        SetAccessParam("127.0.0.1", "public", "private", ACCESS_REMOTE);
        ASSERT_EQ(lpUpsBuffer, remote_.get());
        lpUpsBuffer->nDateFormat = 1;
    }
    void CloseWarning() {
        if (warn_shell && XtIsManaged(warn_shell)) XtUnmanageChild(warn_shell);
    }
    static int BarValue(Widget bar) {
        int value = -1;
        XtVaGetValues(bar, XmNvalue, &value, nullptr);
        return value;
    }
    // An arrow press as the toolkit reports it: the bar one off its rest.
    static void PressArrow(Widget bar, int step, void (*callback)(Widget, XtPointer, XtPointer)) {
        XtVaSetValues(bar, XmNvalue, 500 + step, nullptr);
        XmScrollBarCallbackStruct cbs{};
        cbs.reason = XmCR_VALUE_CHANGED;
        cbs.value = 500 + step;
        callback(bar, nullptr, &cbs);
    }

    mgrtest::StandInPorts ports_;
    mgrtest::ManagerUi ui_;
    std::unique_ptr<UpsBuffer> remote_;
};

}  // namespace schedtest
