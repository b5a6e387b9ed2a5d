// One client process: its identity and its handles. Every connection of the process (one per
// client thread) holds the session; when the last one closes, the handles close with it, so a
// crashed process leaves nothing behind.
#pragma once

#include "ClientIdentity.h"
#include "HandleTable.h"

#include <cstdint>

namespace Host {

class Session final {
public:
    Session(const ClientIdentity& who, uint64_t token0, uint64_t token1)
        : m_identity(who), m_token{token0, token1} {}
    ~Session() { m_handles.takeAll(); }

    const ClientIdentity& identity() const { return m_identity; }
    HandleTable& handles() { return m_handles; }
    bool matches(uint64_t token0, uint64_t token1) const {
        return m_token[0] == token0 && m_token[1] == token1;
    }
    uint64_t token(int i) const { return m_token[i]; }

private:
    ClientIdentity m_identity;
    uint64_t m_token[2];
    HandleTable m_handles;
};

} // namespace Host
