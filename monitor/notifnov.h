// Notices: pop-up queue, message file, mail and modem dial-out.
#pragma once

constexpr const char* NOTEPOP_COMMAND = "/etc/zoltplus/notepop&";
constexpr const char* MESSAGE_FILE = "/tmp/zoltpro.msg";
constexpr const char* MAIL_FILE = "/tmp/zoltpro.mail";

void NotifyUpsEvent(int kind, int event, const char* text = nullptr);
void MessageNotify(int kind, int event, const char* text);
void MailNotify(int kind, int event);
void SendMail(const char* text);
void ModemNotify(int kind, int event);
void DailOut(int event, int kind);
int ModemDelayCount(const char* dial);
int add_popup_messages(const char* text);
