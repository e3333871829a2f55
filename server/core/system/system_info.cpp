// SYSTEM_INFO and SERVER_TIMESTAMP.

#include "server/core/system/system_info.h"

#include <mutex>

#include "protocol/latin1.h"
#include "protocol/system_companys.h"
#include "server/core/context/company_structures.h"

namespace server::core {

namespace {

std::mutex g_textsMutex;
ServerTexts g_texts;  // guarded by g_textsMutex

std::string trim(std::string_view text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(' ');
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

void setServerTexts(ServerTexts texts) {
    std::lock_guard<std::mutex> lock(g_textsMutex);
    g_texts = std::move(texts);
}

ServerTexts getServerTexts() {
    std::lock_guard<std::mutex> lock(g_textsMutex);
    return g_texts;
}

bool TServerObjectSYSTEM_INFO::AcquireConnections() {
    AddAllConnections();
    return TDbReadOnlyBaseServer::AcquireConnections();
}

// Per company: the SYSCONFIG company name, else the INI name, else the
// trimmed key; the name of the person record of the company's branch.
void TServerObjectSYSTEM_INFO::Execute() {
    protocol::TSystemCompanys list;
    for (TCompanyStructure* company : Context().companies.All()) {
        protocol::TSystemCompany& entry = *list.Add();
        entry.Key = company->Key();
        server::db::TInterfaseDataset q(TransactionOf(company),
                                        "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = :KEY");
        q.SetParamByNameAsString("KEY", "/INTERNAL/COMPANY_NAME");
        q.Open();
        if (!q.Eof()) entry.CompanyName = q.FieldAsString(0);
        q.Close();
        q.SetSQL("SELECT NAME FROM PERSONS WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", trim(company->BranchUUID()));
        q.Open();
        if (!q.Eof()) entry.PersonName = q.FieldAsString(0);
        q.Close();
        if (entry.CompanyName.empty()) entry.CompanyName = company->Name();
        if (entry.CompanyName.empty()) entry.CompanyName = trim(company->Key());
    }
    list.SaveToStream(Reply().Stream(0));
    ServerTexts texts = getServerTexts();
    // The window's texts are UTF-8; the wire carries ISO-8859-1.
    Reply().SetAsString("SERVER_VERSION", protocol::utf8ToLatin1(texts.VersionText));
    Reply().SetAsString("COMPUTER_NAME", protocol::utf8ToLatin1(texts.ComputerNameText));
    Reply().Code = reply::kSuccess;
}

void TServerObjectSERVER_TIMESTAMP::Execute() {
    Reply().SetAsDateTime("TIMESTAMP", protocol::DateTime::now());
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
