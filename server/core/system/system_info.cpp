// SYSTEM_INFO and SERVER_TIMESTAMP.

#include "server/core/system/system_info.h"

#include <mutex>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "protocol/system_companys.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/company_structures.h"

namespace server::core {

namespace {

std::mutex g_textsMutex;
ServerTexts g_texts;  // guarded by g_textsMutex

}  // namespace

void setServerTexts(ServerTexts texts) {
    std::lock_guard<std::mutex> lock(g_textsMutex);
    g_texts = std::move(texts);
}

ServerTexts getServerTexts() {
    std::lock_guard<std::mutex> lock(g_textsMutex);
    return g_texts;
}

// Per company: the SYSCONFIG company name, else the INI name, else the
// trimmed key; the name of the person record of the company's branch. Both
// names are the company's own copies (see TCompanyStructure::ListedNames).
void TServerObjectSYSTEM_INFO::Execute() {
    protocol::TSystemCompanys list;
    for (TCompanyStructure* company : Context().companies.All()) {
        protocol::TSystemCompany& entry = *list.Add();
        CompanyListedNames names = company->ListedNames();
        entry.Key = company->Key();
        entry.CompanyName = std::move(names.CompanyName);
        entry.PersonName = std::move(names.BranchName);
        if (entry.CompanyName.empty()) entry.CompanyName = company->Name();
        if (entry.CompanyName.empty()) entry.CompanyName = protocol::trimSpaces(company->Key());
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
