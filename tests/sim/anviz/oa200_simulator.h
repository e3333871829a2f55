#pragma once
// A simulated OA200 terminal (the text lines of
// server/terminals/anviz/oa200_text.h), served on a pseudo-terminal as a
// serial line or, as a network terminal, over a connection it opens to the
// server's listener (SimTcpClientEndpoint). It answers the requests
// addressed to its own address (sysinfo to any address):
//
//   sysclock                 -> (a,sysclock,<clock>)
//   setdate,y,m,d / settime,h,n,s -> (a,setdate,ok) / (a,settime,ok)
//   kqdata                   -> (a,kqdata,<n>) then one line per record,
//                               (a,0,<card>,<time>), then (a,kqdataend)
//   syscount                 -> (a,syscount,0,0,<n>)
//   kqclr                    -> (a,kqclr,ok), every record erased
//   ygmod,<n>,<name>,,0,<door> -> (a,ygadd,ok) or (a,ygchg,ok)
//   sysinfo                  -> (<serial>,sysinfo,OA200)
//
// Threads: the endpoint's thread answers; tests script and read from theirs.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/date_time.h"
#include "tests/sim/sim_protocol.h"

namespace sim {

class Oa200Simulator final : public SimProtocol {
  public:
    struct User {
        std::string name;
        int door = 0;
    };

    Oa200Simulator(int address, std::string serial);

    size_t handle(std::string_view input, std::string& answer) override;

    // A record of a punch, or a record line exactly as given.
    void addPunch(int64_t card, const protocol::CivilDateTime& when);
    void addRecordLine(std::string line);
    size_t records() const;
    int clears() const;
    // Makes syscount answer this count instead of the records held.
    void setReportedCount(int count);
    // The terminal's clock runs from this value.
    void setClock(protocol::DateTime value);
    protocol::DateTime clock() const;
    std::map<int, User> users() const;
    std::vector<std::string> requests() const;  // every line received, CR LF included

  private:
    int m_address;
    std::string m_serial;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_records;
    std::vector<std::string> m_requests;
    std::map<int, User> m_users;
    int m_clears = 0;
    int m_reportedCount = -1;
    int64_t m_clockOffsetMs = 0;
};

}  // namespace sim
