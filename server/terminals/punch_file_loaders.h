#pragma once
// The commands that load a punch file copied from a terminal's USB stick
// (request stream 0): LOAD_ANVIZ_FILE (with CLOCK_NUMBER), LOAD_NDK_FILE
// (FORMATO 2: NDK-20/NDK-60, otherwise NDK-18), LOAD_UT52_FILE,
// LOAD_UT610_FILE, LOAD_UT1800_FILE. The file is read in memory
// (punch_files.h); an A300 or NDK-20 file with a line (record) that cannot
// be read fails the load with code 4 and that line, before anything is
// stored. In the other files such a line is left out: where it stands
// among the records the client gets the progress line "Registro " + its
// clock field + " invalido", and the load goes on. Each record is stored
// through the company's punch command, in order, while its clock is an
// active terminal of the family in the session's company (otherwise code 10
// and "El reloj no se encuentra activado"; records before it stay stored).
// A file whose clock the request names (LOAD_ANVIZ_FILE: A300, EP300,
// TC550) has that clock checked before its records, so a file without
// records for a clock that is not active is refused the same way.
// Reply: code 1 with TOTAL_ITEMS (punches stored or found stored),
// TOTAL_IGNORED (punches the punch command refused) and TOTAL_SKIPPED
// (lines left out, so a partial load never reads as a whole one). The
// "Cargando fichadas" progress goes to the client at most every 5 seconds.
// One object per request, in a request thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "server/core/objects/base_server.h"
#include "server/terminals/punch_files.h"

namespace server::terminals {

class TPunchFileLoader : public server::core::TBaseServer {
  public:
    void Execute() override;

  protected:
    // The file's records, and the driver class whose terminals may load it.
    virtual PunchFile Read(std::string_view bytes) = 0;
    virtual std::string_view Family() const = 0;
    // The clock of every record when the request names it (after Read).
    virtual std::optional<int32_t> RequestClock() const { return std::nullopt; }
};

class TServerObjectLOAD_ANVIZ_FILE final : public TPunchFileLoader {
  protected:
    PunchFile Read(std::string_view bytes) override;
    std::string_view Family() const override { return "TMultiClockDevice_Anviz300"; }
    std::optional<int32_t> RequestClock() const override { return m_clock; }

  private:
    std::optional<int32_t> m_clock;
};

class TServerObjectLOAD_NDK_FILE final : public TPunchFileLoader {
  protected:
    PunchFile Read(std::string_view bytes) override;
    std::string_view Family() const override;
};

class TServerObjectLOAD_UT52_FILE final : public TPunchFileLoader {
  protected:
    PunchFile Read(std::string_view bytes) override { return readUt52File(bytes); }
    std::string_view Family() const override { return "TMultiClockDevice_UT52"; }
};

class TServerObjectLOAD_UT610_FILE final : public TPunchFileLoader {
  protected:
    PunchFile Read(std::string_view bytes) override { return readUt610File(bytes); }
    std::string_view Family() const override { return "TMultiClockDevice_UT610"; }
};

class TServerObjectLOAD_UT1800_FILE final : public TPunchFileLoader {
  protected:
    PunchFile Read(std::string_view bytes) override { return readUt1800File(bytes); }
    std::string_view Family() const override { return "TMultiClockDevice_UT1800"; }
};

}  // namespace server::terminals
