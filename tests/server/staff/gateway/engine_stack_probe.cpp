// The engine's stack per nesting level of each construct (the table of
// server/staff/gateway/free_sql_shape.cpp): not a test, a program to run by
// hand on the embedded engine when the engine changes:
//   g++ -O1 -std=c++20 engine_stack_probe.cpp -o probe -lfbclient -lpthread
//   ./probe /tmp/probe.fdb 1000 2000 [construct]
// Each construct nested N and 2N deep runs in an EXECUTE BLOCK, a CREATE
// PROCEDURE, the procedure's first call from another attachment and its
// second call, each on a thread of a fresh stack (2 GiB of address space);
// the stack touched is the pages resident below its top (mincore). The
// figure is the difference between 2N and N, divided by N.
#include <firebird/Interface.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Firebird;
// The master interface is the entry point to the client library; status objects, the parameter
// block builder, the provider and error formatting are all reached through it.
static IMaster* master = fb_get_master_interface();

// Gives an empty string for n of 0 or less, so a body at depth 0 shrinks to its innermost part.
static std::string rep(const std::string& s, int n) {
    std::string o;
    for (int i = 0; i < n; ++i) o += s;
    return o;
}

// One run's result: bytes reach from the deepest resident page to the stack's top, ms is wall
// time, and error stays empty when the statement succeeded.
struct Measured {
    size_t bytes;
    double ms;
    std::string error;
};

// Runs work on a thread whose stack is mapped for this call alone, then reads how deep that stack
// was touched. Work must hand failures back as text, as exec does, because an exception escaping a
// thread's start routine ends the program.
static Measured onThread(const std::function<std::string()>& work) {
    // The size_t operand matters: 2 shifted by 30 is 2^31, which does not fit a 32-bit int.
    const size_t size = size_t{2} << 30;
    // Anonymous pages become resident only when touched, and MAP_NORESERVE keeps the 2 GiB from
    // being charged as swap up front. A new mapping per run means depth reached by an earlier
    // statement cannot show up in this one.
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread_attr_setstack takes the lowest address of the block, not the top from which the
    // stack grows down.
    pthread_attr_setstack(&attr, stack, size);
    // Lives in this frame and is handed to the thread by pointer; the join below keeps the frame
    // alive until the thread has finished with it.
    struct Ctx {
        const std::function<std::string()>* w;
        std::string err;
    } ctx{&work, {}};
    // The clock also covers starting and joining the thread, a fixed cost beside the statement
    // itself.
    auto t0 = std::chrono::steady_clock::now();
    pthread_t th;
    pthread_create(
        &th, &attr,
        [](void* p) -> void* {
            auto* c = (Ctx*)p;
            c->err = (*c->w)();
            return nullptr;
        },
        &ctx);
    // The join has to come before mincore and munmap: until then the thread still runs on these
    // pages, and ctx.err may not be written yet.
    pthread_join(th, nullptr);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    long page = sysconf(_SC_PAGESIZE);
    size_t pages = size / page;
    // mincore fills one byte per page, so with 4 KiB pages this vector holds 524288 entries.
    std::vector<unsigned char> vec(pages);
    mincore(stack, size, vec.data());
    // Starting at the page count makes the result 0 bytes if no page is resident.
    size_t low = pages;
    // The scan goes up from the low end, so the first resident page marks the deepest point
    // reached. With 524288 pages of 4096 bytes and low at 524188, the result is 100 pages, or
    // 409600 bytes. Pages skipped over between there and the top are counted too.
    for (size_t i = 0; i < pages; ++i)
        if (vec[i] & 1) {
            low = i;
            break;
        }
    munmap(stack, size);
    return {(pages - low) * page, ms, ctx.err};
}

// Turns the status vector carried by the exception into readable text, limited by the 1024-byte
// buffer.
static std::string errText(ThrowStatusWrapper&, const FbException& e) {
    char buf[1024];
    master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    return buf;
}

// Creates or opens the database and returns the attachment, which the caller has to detach.
// ThrowStatusWrapper turns engine errors into FbException, so a failure never comes back as a
// return value.
static IAttachment* attach(const std::string& path, bool create, bool noTriggers = false) {
    ThrowStatusWrapper st(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    // Naming the embedded provider keeps the engine in this process, on the calling thread.
    // Through a remote provider the recursion would happen on a server's stack and onThread would
    // measure only client code.
    dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
    dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
    if (create) dpb->insertInt(&st, isc_dpb_page_size, 8192);
    if (noTriggers) dpb->insertInt(&st, isc_dpb_no_db_triggers, 1);
    IProvider* prov = master->getDispatcher();
    IAttachment* a = create ? prov->createDatabase(&st, path.c_str(), dpb->getBufferLength(&st),
                                                   dpb->getBuffer(&st))
                            : prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st),
                                                   dpb->getBuffer(&st));
    return a;
}

// Runs one statement in a transaction of its own and returns an empty string on success or the
// engine's message on failure. Callers use that emptiness as the success test.
static std::string exec(IAttachment* a, const std::string& sql) {
    ThrowStatusWrapper st(master->getStatus());
    try {
        ITransaction* t = a->startTransaction(&st, 0, nullptr);
        // Length 0 tells the engine that the text is null-terminated, and 3 is the SQL dialect,
        // matching the attachment. The null pointers mean no parameters and no output row.
        a->execute(&st, t, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
        // The commit is what makes a new procedure visible to the second attachment that main
        // opens to call it.
        t->commit(&st);
        return {};
    } catch (const FbException& e) {
        return errText(st, e);
    }
}

// A named generator of PSQL: body(n) returns a complete statement with the construct repeated n
// times, using the variables that main declares.
struct Construct {
    const char* name;
    std::function<std::string(int)> body;
};

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "/tmp/h92a/m.fdb";
    // Whatever file stands at the given path is deleted first, since createDatabase refuses to
    // replace an existing database.
    unlink(path.c_str());
    IAttachment* a = attach(path, true);
    // The starting values steer the bodies. X = 0 makes X < 1 true, so nested IFs and WHILEs are
    // entered down to the innermost X = 1, which then ends every loop. Y receives INTO results,
    // and U is UTF8 because the UNICODE collation belongs to that character set.
    const std::string decl =
        "DECLARE X INTEGER = 0; DECLARE Y INTEGER; DECLARE B BOOLEAN = FALSE; DECLARE S "
        "VARCHAR(100) = ''; DECLARE U VARCHAR(100) CHARACTER SET UTF8 = ''; ";
    // Each body is placed between BEGIN and END, so it must end as a full statement. For example,
    // paren at depth 3 gives X = (((1)));
    std::vector<Construct> cs = {
        {"begin", [](int n) { return rep("BEGIN ", n) + "X = 1;" + rep(" END", n); }},
        {"while", [](int n) { return rep("WHILE (X < 1) DO ", n) + "X = 1;"; }},
        {"if", [](int n) { return rep("IF (X < 1) THEN ", n) + "X = 1;"; }},
        {"else", [](int n) { return rep("IF (X > 1) THEN X = 2; ELSE ", n) + "X = 1;"; }},
        {"forselect",
         [](int n) { return rep("FOR SELECT 1 FROM RDB$DATABASE INTO :Y DO ", n) + "X = 1;"; }},
        {"forexec",
         [](int n) {
             return rep("FOR EXECUTE STATEMENT 'SELECT 1 FROM RDB$DATABASE' INTO :Y DO ", n) +
                    "X = 1;";
         }},
        {"cursor",
         [](int n) {
             // The loop gives each level its own cursor name, C0, C1 and so on, which rep cannot
             // do.
             std::string o;
             for (int i = 0; i < n; ++i)
                 o += "FOR SELECT 1 FROM RDB$DATABASE INTO :Y AS CURSOR C" + std::to_string(i) +
                      " DO ";
             return o + "X = 1;";
         }},
        {"when",
         [](int n) { return rep("BEGIN ", n) + "X = 1;" + rep(" WHEN ANY DO X = 2; END", n); }},
        {"paren", [](int n) { return "X = " + rep("(", n) + "1" + rep(")", n) + ";"; }},
        {"plus", [](int n) { return "X = 1" + rep("+1", n) + ";"; }},
        {"concat", [](int n) { return "S = 'a'" + rep("||''", n) + ";"; }},
        {"and", [](int n) { return "B = X = 0" + rep(" AND X = 0", n) + ";"; }},
        {"case",
         [](int n) {
             // The whole expression is evaluated while X is still 0, so each THEN branch is
             // followed down to the 1.
             return "X = " + rep("CASE WHEN X < 1 THEN ", n) + "1" + rep(" END", n) + ";";
         }},
        {"func", [](int n) { return "X = " + rep("ABS(", n) + "1" + rep(")", n) + ";"; }},
        {"coalesce",
         [](int n) { return "X = " + rep("COALESCE(", n) + "1" + rep(", 0)", n) + ";"; }},
        {"subquery",
         [](int n) {
             // RDB$DATABASE holds a single row, so each nested SELECT yields exactly one value, as
             // a scalar subquery must.
             return "X = " + rep("(SELECT ", n) + "1" + rep(" FROM RDB$DATABASE)", n) + ";";
         }},
        {"not", [](int n) { return "B = " + rep("NOT ", n) + "TRUE;"; }},
        {"minus", [](int n) { return "X = " + rep("- ", n) + "1;"; }},
        {"union",
         [](int n) {
             // A flat chain rather than nesting: n = 2 gives three branches and a count of 3.
             return "X = (SELECT COUNT(*) FROM (SELECT 1 AS A FROM RDB$DATABASE" +
                    rep(" UNION ALL SELECT 1 FROM RDB$DATABASE", n) + "));";
         }},
        {"join",
         [](int n) {
             // Joins n + 1 streams, A0 to An, of one row each, so the row count stays 1 however
             // long the chain is.
             std::string o = "X = (SELECT COUNT(*) FROM RDB$DATABASE A0";
             for (int i = 1; i <= n; ++i)
                 o += " JOIN RDB$DATABASE A" + std::to_string(i) + " ON 1 = 1";
             return o + ");";
         }},
        {"cursor2",
         [](int n) {
             // Differs from the cursor construct only in the alias A on the selected column.
             std::string o;
             for (int i = 0; i < n; ++i)
                 o += "FOR SELECT 1 AS A FROM RDB$DATABASE INTO :Y AS CURSOR C" +
                      std::to_string(i) + " DO ";
             return o + "X = 1;";
         }},
        {"autonomous", [](int n) { return rep("IN AUTONOMOUS TRANSACTION DO ", n) + "X = 1;"; }},
        {"cmp", [](int n) { return "B = X = 0" + rep(" = TRUE", n) + ";"; }},
        {"iif", [](int n) { return "X = " + rep("IIF(X < 1, ", n) + "1" + rep(", 0)", n) + ";"; }},
        {"inlist", [](int n) { return "B = X IN (1" + rep(",1", n) + ");"; }},
        // Postfix predicates and the rest of the grammar's recursive rules.
        {"istrue", [](int n) { return "B = B" + rep(" IS TRUE", n) + ";"; }},
        {"isnotfalse", [](int n) { return "B = B" + rep(" IS NOT FALSE", n) + ";"; }},
        {"isunknown", [](int n) { return "B = B" + rep(" IS UNKNOWN", n) + ";"; }},
        {"isnull", [](int n) { return "B = B" + rep(" IS NULL", n) + ";"; }},
        {"isnotnull", [](int n) { return "B = B" + rep(" IS NOT NULL", n) + ";"; }},
        {"distinct", [](int n) { return "B = B" + rep(" IS DISTINCT FROM B", n) + ";"; }},
        {"notdistinct", [](int n) { return "B = B" + rep(" IS NOT DISTINCT FROM B", n) + ";"; }},
        {"collate", [](int n) { return "U = U" + rep(" COLLATE UNICODE", n) + ";"; }},
        {"between", [](int n) { return "B = B" + rep(" BETWEEN FALSE AND TRUE", n) + ";"; }},
        {"like", [](int n) { return "B = B" + rep(" LIKE 'F%'", n) + ";"; }},
        {"likeescape", [](int n) { return "B = B" + rep(" LIKE 'F%' ESCAPE '!'", n) + ";"; }},
        {"containing", [](int n) { return "B = B" + rep(" CONTAINING 'F'", n) + ";"; }},
        {"starting", [](int n) { return "B = B" + rep(" STARTING WITH 'F'", n) + ";"; }},
        {"similar", [](int n) { return "B = B" + rep(" SIMILAR TO 'F%'", n) + ";"; }},
        {"similarescape",
         [](int n) { return "B = B" + rep(" SIMILAR TO 'F%' ESCAPE '!'", n) + ";"; }},
        {"pattern",
         [](int n) { return "B = 'a' SIMILAR TO '" + rep("(", n) + "a" + rep(")", n) + "';"; }},
        {"patternalt",
         [](int n) { return "B = 'a' SIMILAR TO '" + rep("(b|", n) + "a" + rep(")", n) + "';"; }},
        {"patternescape",
         [](int n) {
             // The parentheses sit inside a string literal, a single token to the SQL parser, so
             // the depth falls on the code that handles the pattern.
             return "B = 'a' SIMILAR TO '" + rep("(", n) + "a" + rep(")", n) + "' ESCAPE '!';";
         }},
        {"inone", [](int n) { return "B = B" + rep(" IN (TRUE)", n) + ";"; }},
        {"plusunary", [](int n) { return "X = " + rep("+ ", n) + "1;"; }},
        {"mul", [](int n) { return "X = 1" + rep("*1", n) + ";"; }},
        {"cast",
         [](int n) { return "X = " + rep("CAST(", n) + "1" + rep(" AS INTEGER)", n) + ";"; }},
        // In its second argument: nested in the first, the engine copies it
        // at every level (40 levels took all of 4 GB).
        {"nullif", [](int n) { return "X = " + rep("NULLIF(1, ", n) + "0" + rep(")", n) + ";"; }},
        {"decode",
         [](int n) { return "X = " + rep("DECODE(X, 0, ", n) + "1" + rep(", 2)", n) + ";"; }},
        {"substring",
         [](int n) { return "S = " + rep("SUBSTRING(", n) + "'a'" + rep(" FROM 1)", n) + ";"; }},
        {"trim", [](int n) { return "S = " + rep("TRIM(", n) + "'a'" + rep(")", n) + ";"; }},
        {"upper", [](int n) { return "S = " + rep("UPPER(", n) + "'a'" + rep(")", n) + ";"; }},
        {"lpad", [](int n) { return "S = " + rep("LPAD(", n) + "'a'" + rep(", 1)", n) + ";"; }},
        {"replace",
         [](int n) { return "S = " + rep("REPLACE(", n) + "'a'" + rep(", 'b', 'c')", n) + ";"; }},
        {"overlay",
         [](int n) {
             return "S = " + rep("OVERLAY(", n) + "'a'" + rep(" PLACING 'b' FROM 1)", n) + ";";
         }},
        {"reverse", [](int n) { return "S = " + rep("REVERSE(", n) + "'a'" + rep(")", n) + ";"; }},
        {"left", [](int n) { return "S = " + rep("LEFT(", n) + "'a'" + rep(", 1)", n) + ";"; }},
        {"lower", [](int n) { return "S = " + rep("LOWER(", n) + "'a'" + rep(")", n) + ";"; }},
        {"trimboth",
         [](int n) { return "S = " + rep("TRIM(BOTH 'x' FROM ", n) + "'a'" + rep(")", n) + ";"; }},
        {"hash", [](int n) { return "X = " + rep("HASH(", n) + "1" + rep(")", n) + ";"; }},
        {"dateadd",
         [](int n) {
             // EXTRACT brings the shifted date back to a day number, which fits the integer X.
             return "X = EXTRACT(DAY FROM " + rep("DATEADD(1 DAY TO ", n) + "CURRENT_DATE" +
                    rep(")", n) + ");";
         }},
        {"castvarchar",
         [](int n) {
             return "S = " + rep("CAST(", n) + "'a'" + rep(" AS VARCHAR(100))", n) + ";";
         }},
        {"ucast",
         [](int n) {
             return "U = " + rep("CAST(", n) + "U" +
                    rep(" AS VARCHAR(100) CHARACTER SET UTF8)", n) + ";";
         }},
        {"maxvalue",
         [](int n) { return "X = " + rep("MAXVALUE(", n) + "1" + rep(", 0)", n) + ";"; }},
        {"simplecase",
         [](int n) { return "X = " + rep("CASE X WHEN 0 THEN ", n) + "1" + rep(" END", n) + ";"; }},
        {"exists",
         [](int n) {
             // Each level's condition is the next EXISTS, and 1 = 1 closes the innermost one, so
             // all levels are true.
             return "B = " + rep("EXISTS(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" +
                    rep(")", n) + ";";
         }},
        {"singular",
         [](int n) {
             // SINGULAR is true for exactly one row, which the one-row table supplies at each
             // level.
             return "B = " + rep("SINGULAR(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" +
                    rep(")", n) + ";";
         }},
        {"any",
         [](int n) {
             return "B = " + rep("1 = ANY(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" +
                    rep(")", n) + ";";
         }},
        {"all",
         [](int n) {
             return "B = " + rep("1 = ALL(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" +
                    rep(")", n) + ";";
         }},
        {"insub",
         [](int n) {
             return "B = " + rep("1 IN (SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" +
                    rep(")", n) + ";";
         }},
        {"derived",
         [](int n) {
             // The alias T can repeat because each derived table is seen only by the SELECT around
             // it.
             return "X = (SELECT COUNT(*) FROM " + rep("(SELECT 1 AS A FROM ", n) + "RDB$DATABASE" +
                    rep(") T", n) + ");";
         }},
        {"ctechain",
         [](int n) {
             // Here the depth comes from references, not nested text: n = 2 defines C0, C1 and C2,
             // each reading the one before, and the final SELECT reads C2.
             std::string o = "X = (WITH C0 AS (SELECT 1 AS A FROM RDB$DATABASE)";
             for (int i = 1; i <= n; ++i)
                 o += ", C" + std::to_string(i) + " AS (SELECT A FROM C" + std::to_string(i - 1) +
                      ")";
             return o + " SELECT COUNT(*) FROM C" + std::to_string(n) + ");";
         }},
        {"overexpr",
         [](int n) {
             return "X = (SELECT SUM(1) OVER (ORDER BY " + rep("(", n) + "1" + rep(")", n) +
                    ") FROM RDB$DATABASE);";
         }},
        {"recursive",
         [](int n) {
             // The text stays the same size and the depth is reached while running. With n = 2000
             // the rows go from 1 to 1000, which is 999 recursive steps, below Firebird's limit of
             // 1024. As steps grow by half of n, the printed figure is per half step.
             return "X = (WITH RECURSIVE R AS (SELECT 1 AS A FROM RDB$DATABASE UNION ALL SELECT A "
                    "+ 1 FROM R WHERE A < " +
                    std::to_string(n / 2) + ") SELECT MAX(A) FROM R);";
         }},
        {"execargs",
         [](int n) {
             // The nesting is in the argument, outside the quoted statement; the CAST gives the
             // parameter its type.
             return "EXECUTE STATEMENT ('SELECT CAST(? AS INTEGER) FROM RDB$DATABASE') (" +
                    rep("ABS(", n) + "1" + rep(")", n) + ") INTO Y;";
         }},
    };
    // The second depth must be larger than the first, because their difference is the divisor of
    // the figure.
    int n1 = argc > 2 ? atoi(argv[2]) : 100, n2 = argc > 3 ? atoi(argv[3]) : 200;
    const char* only = argc > 4 ? argv[4] : nullptr;
    int k = 0;
    for (auto& c : cs) {
        // Counted before the filter, so a construct keeps its procedure names when run alone:
        // while is always P_2_0 and P_2_1.
        ++k;
        if (only && strcmp(only, c.name)) continue;
        // First index is the depth, n1 or n2; second is the phase, in the order of the ph labels
        // below.
        Measured m[2][4];
        int ns[2] = {n1, n2};
        for (int j = 0; j < 2; ++j) {
            // The same text serves the block and the procedure, so their figures compare like with
            // like.
            std::string body = "AS " + decl + "BEGIN " + c.body(ns[j]) + " END";
            std::string pname = "P_" + std::to_string(k) + "_" + std::to_string(j);
            m[j][0] = onThread([&] { return exec(a, "EXECUTE BLOCK " + body); });
            m[j][1] = onThread([&] { return exec(a, "CREATE PROCEDURE " + pname + " " + body); });
            IAttachment* b = nullptr;
            try {
                // Opened after the procedure is committed, and on the main thread, so the cost of
                // attaching stays out of the measured stacks. A new attachment for each depth has
                // not loaded the procedure yet.
                b = attach(path, false);
            } catch (const FbException& e) {
                printf("attach failed\n");
                continue;
            }
            m[j][2] = onThread([&] { return exec(b, "EXECUTE PROCEDURE " + pname); });
            // The same call again: the procedure is now loaded in this attachment, which leaves
            // mostly the cost of running it.
            m[j][3] = onThread([&] { return exec(b, "EXECUTE PROCEDURE " + pname); });
            try {
                ThrowStatusWrapper st(master->getStatus());
                b->detach(&st);
            } catch (...) {
                printf("detach failed\n");
            }
        }
        printf("%-10s", c.name);
        const char* ph[] = {"block", "create", "load", "run"};
        for (int p = 0; p < 4; ++p) {
            // Subtracting cancels the stack that does not depend on depth. With 512000 bytes at
            // 1000 levels and 1024000 at 2000, this gives 512 bytes per level. The signed casts
            // let a shallower second run print as negative instead of wrapping around.
            long per = ((long)m[1][p].bytes - (long)m[0][p].bytes) / (n2 - n1);
            // The KiB and ms figures are those of the deeper run alone. An ERR from either depth,
            // the deeper one's text first, means the stack was measured on a statement that
            // failed, so the figure does not stand for the full nesting.
            printf(" %s %5ld B/lvl (%6.1f KiB@%d, %6.0f ms@%d)%s", ph[p], per,
                   m[1][p].bytes / 1024.0, n2, m[1][p].ms, n2,
                   m[1][p].error.empty() && m[0][p].error.empty()
                       ? ""
                       : (" ERR:" + (m[1][p].error + m[0][p].error).substr(0, 120)).c_str());
        }
        printf("\n");
        // Flushed per construct so finished rows survive if a later one overflows its stack and
        // kills the process.
        fflush(stdout);
    }
    return 0;
}
