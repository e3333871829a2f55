#include "server/schema/database_template.h"

#include <stdexcept>
#include <system_error>

#include "protocol/debug_log.h"
#include "protocol/program_path.h"
#include "server/core/db/attachment.h"
#include "server/core/db/database_build.h"
#include "server/core/db/db_transaction.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/security_seed.h"

namespace server::schema {
namespace {

constexpr std::string_view kTemplatePrefix = "BASE-";
constexpr std::string_view kTemplateSuffix = ".fdb";

void upgrade(server::db::DbTransaction& transaction) {
    TDBVersionController controller(transaction);
    controller.UpgradeDatabase();
}

// The copy holds the plan's versions; it gets the values the seed works out
// when it runs (forced writes follow on the copy's road). Throws when the
// copy holds no schema or other versions.
void adoptCopy(server::db::DbTransaction& transaction, const SchemaSettings& settings) {
    TDBVersionController controller(transaction, defaultSchemaPlan(), settings);
    if (controller.BaseSchemaCreated()) throw std::runtime_error("template without schema");
    for (const StepSequence& sequence : defaultSchemaPlan().sequences) {
        if (sequence.steps.empty()) continue;
        if (controller.Version(sequence.versionKey) != sequence.steps.back().number) {
            throw std::runtime_error("template of another version (" +
                                     std::string(sequence.versionKey) + ")");
        }
    }
    RefreshSeedValues(controller);
    // Committed while the controller still holds its statements.
    transaction.commit();
}

// The template road; false (and nothing left behind) when the template is
// missing or unusable.
bool copyTemplate(const server::db::ConnectionParams& params,
                  const std::filesystem::path& templateFile, const SchemaSettings& settings) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(templateFile, error)) return false;
    try {
        return server::db::copyDatabaseIfMissing(
            params, templateFile, [&settings](server::db::DbTransaction& transaction) {
                adoptCopy(transaction, settings);
            });
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Plantilla " + templateFile.string() + " no usada: " + e.what());
        return false;
    }
}

}  // namespace

std::string databaseTemplateName(const SchemaPlan& plan) {
    std::string name(kTemplatePrefix);
    bool first = true;
    for (const StepSequence& sequence : plan.sequences) {
        if (!first) name += '-';
        first = false;
        name += sequence.steps.empty() ? std::string("0")
                                       : std::to_string(sequence.steps.back().number);
    }
    name += kTemplateSuffix;
    return name;
}

std::filesystem::path programTemplateFolder() {
    const std::filesystem::path& exe = protocol::programPath();
    if (exe.empty()) return {};
    return exe.parent_path().parent_path() / "share" / "quiltera" / "templates";
}

std::filesystem::path buildDatabaseTemplate(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string name = databaseTemplateName();
    const std::filesystem::path path = folder / name;
    // Built beside its name and renamed, so that a reader never copies a
    // template being built; one of an earlier build of this version goes.
    std::filesystem::path building = folder / (name + ".build");
    std::error_code ignored;
    std::filesystem::remove(building, ignored);
    server::db::ConnectionParams params;
    params.database = building.string();
    server::db::buildDatabaseIfMissing(params, {}, upgrade);
    // Kept without forced writes: a copy takes its own values in a few
    // writes that need not reach the disk one by one, and is switched to
    // forced writes before it appears under its name.
    server::db::Attachment::openSettingForcedWrites(params, false).detach();
    std::filesystem::rename(building, path);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string other = entry.path().filename().string();
        if (other != name && other.starts_with(kTemplatePrefix) &&
            other.ends_with(kTemplateSuffix)) {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
    return path;
}

MainDatabaseOrigin buildMainDatabaseIfMissing(const server::db::ConnectionParams& params,
                                              const std::filesystem::path& templateFolder,
                                              const SchemaSettings& settings) {
    if (!server::db::isRemoteDatabase(params.database)) {
        std::error_code error;
        if (std::filesystem::exists(params.database, error)) return MainDatabaseOrigin::Existed;
        if (!templateFolder.empty() &&
            copyTemplate(params, templateFolder / databaseTemplateName(), settings)) {
            return MainDatabaseOrigin::FromTemplate;
        }
    }
    const bool built = server::db::buildDatabaseIfMissing(
        params, {}, [&settings](server::db::DbTransaction& transaction) {
            TDBVersionController controller(transaction, defaultSchemaPlan(), settings);
            controller.UpgradeDatabase();
        });
    return built ? MainDatabaseOrigin::Built : MainDatabaseOrigin::Existed;
}

}  // namespace server::schema
