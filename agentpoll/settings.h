// The SNMP manager's own settings, /etc/zoltplus/agentpoll.conf: the private
// enterprise number of the agent's objects and the agents whose alarm traps
// may reach the monitor as remote alarms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* AGENTPOLL_CONF = "/etc/zoltplus/agentpoll.conf";

struct TrustedAgent {
    uint32_t address;  // network order
    std::string community;
};

struct AgentpollSettings {
    uint32_t enterprise = 99999;
    std::vector<TrustedAgent> trusted;  // none by default
};

// Reads the settings from text: "enterprise N", "trust ADDRESS COMMUNITY",
// '#' comments and blank lines; a bad line is logged (with its number) and
// ignored.
AgentpollSettings ParseSettings(const std::string& text);
// Reads the file; a missing file gives the defaults. A file that others than
// root could change is not trusted (logged; defaults).
AgentpollSettings LoadSettings(const char* path = AGENTPOLL_CONF);

// Whether traps from this source with this community may raise a remote alarm.
bool IsTrusted(const AgentpollSettings& settings, uint32_t address, const std::string& community);
