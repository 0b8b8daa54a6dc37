// What the access-table and UPS-list tests need of the widgets beyond the
// driver: list rows and selections, a selection box's choice, a dialog's
// screenshot, and a recording stand-in of a UDP port.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <Xm/List.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "ipc.h"
#include "mgrdriver.h"

namespace lh {

// Reads and drives Motif widgets for tests, and listens on a loopback UDP port in a background
// thread. The widget helpers copy toolkit strings and arrays into standard containers and free
// what the toolkit allocated, so callers own plain values. The port's thread appends to a list
// under a mutex, and the test thread takes copies of it through Received() or Settle().
// JoinWarnings itself ends each warning with a newline, and no warnings give an empty string.
inline std::string JoinWarnings(const std::vector<std::string>& warnings) {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
}

// A widget of the tree by name (dialogs sit under their own shells).
inline Widget FindWidget(Widget root, const std::string& name) {
    // The leading "*" is a loose binding, so the widget may sit at any depth below root. The
    // result is null when nothing matches.
    return XtNameToWidget(root, ("*" + name).c_str());
}

inline std::vector<std::string> ListRows(Widget list) {
    std::vector<std::string> rows;
    XmStringTable items = nullptr;
    int count = 0;
    // The item table still belongs to the list and must not be freed here; only the text unparsed
    // from each item is.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    for (int i = 0; i < count; ++i) {
        char* text = static_cast<char*>(
            XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        // A null text still adds an empty row, which keeps the indexes in step with the list.
        rows.push_back(text ? text : "");
        XtFree(text);
    }
    return rows;
}

// Selected rows from 0.
inline std::vector<int> SelectedRows(Widget list) {
    std::vector<int> rows;
    int* positions = nullptr;
    int count = 0;
    // With nothing selected the call returns False and there is no array to free. Motif counts
    // positions from 1, so positions 1 and 3 become rows 0 and 2.
    if (XmListGetSelectedPos(list, &positions, &count)) {
        for (int i = 0; i < count; ++i) rows.push_back(positions[i] - 1);
        XtFree(reinterpret_cast<char*>(positions));
    }
    return rows;
}

inline std::string FieldText(Widget field) {
    char* text = XmTextFieldGetString(field);
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

// Picks a text in a selection box's list and presses its OK.
inline void ChooseInSelectionBox(Widget box, const std::string& text) {
    XmString xs = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    // True also runs the list's own selection callbacks, as a user's click would.
    XmListSelectItem(XmSelectionBoxGetChild(box, XmDIALOG_LIST), xs, True);
    // No button is activated, so the callback data is built by hand. The value is the text passed
    // in, whether or not the list holds it, and is freed only after the callbacks return.
    XmSelectionBoxCallbackStruct ok{};
    ok.reason = XmCR_OK;
    ok.value = xs;
    ok.length = XmStringLength(xs);
    XtCallCallbacks(box, XmNokCallback, &ok);
    XmStringFree(xs);
}

// The window of a managed dialog's shell as a PNG; 0 or -1.
inline int DialogScreenshot(const mgrtest::ManagerUi& ui, Widget dialog, const std::string& path) {
    // An unrealized dialog has no window to capture.
    if (!dialog || !XtIsRealized(dialog)) return -1;
    Widget shell = XtParent(dialog);
    // The sync makes the server process pending requests, and the pause of 100 ms leaves time for
    // drawing to finish.
    XSync(ui.display(), False);
    usleep(100000);
    const std::string command = "import -display '" + std::string(DisplayString(ui.display())) + "' -window " +
                                std::to_string(XtWindow(shell)) + " '" + path + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? 0 : -1;
}

// A UDP port on 127.0.0.1 that records what arrives; as agentpoll it answers
// 1001 to the manager's port.
class StandInPort {
public:
    explicit StandInPort(int port, bool acknowledge = false) : acknowledge_(acknowledge) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // A failed bind is only remembered, and the thread starts anyway, so a test should check
        // bound() before relying on what arrives.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // The receive timeout of 20 ms lets Run() look at stop_ regularly; without it the join in
        // the destructor could wait forever on a silent port.
        timeval tv{0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        thread_ = std::thread([this] { Run(); });
    }
    ~StandInPort() {
        // The order matters: the thread must have ended before its socket is closed.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    StandInPort(const StandInPort&) = delete;
    StandInPort& operator=(const StandInPort&) = delete;
    bool bound() const { return bound_; }
    std::vector<IpcMessage> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits up to 50 × 10 ms for the wanted number of messages, then 50 ms more to catch extra
    // ones. With want at 0 only the last pause applies, which suits a test that expects silence.
    std::vector<IpcMessage> Settle(std::size_t want = 0) {
        for (int i = 0; i < 50 && Received().size() < want; ++i) usleep(10000);
        usleep(50000);
        return Received();
    }

private:
    void Run() {
        while (!stop_) {
            IpcMessage m{};
            const ssize_t n = recv(fd_, &m, sizeof m, 0);
            // Skips timeouts and short datagrams. A longer datagram is cut to the size of the
            // message and kept.
            if (n != static_cast<ssize_t>(sizeof m)) continue;
            {
                // The message is recorded before the acknowledgement goes out, so whoever gets the
                // answer can already find it in Received(). The lock is released before sending.
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(m);
            }
            if (!acknowledge_) continue;
            IpcMessage ack{MSG_ACCESS_DONE, 0};
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(MANAGER_GUI_PORT);
            sendto(fd_, &ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }

    int fd_ = -1;
    bool bound_ = false;
    bool acknowledge_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<IpcMessage> received_;
};

}  // namespace lh
