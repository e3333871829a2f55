#pragma once
// The names of the events a company's main database posts when a change
// commits (the schema's own triggers, own_steps.cpp), shared by the schema
// that posts them and the companies that hear them (company_events.h).
// Constants; any thread.

#include <string_view>

namespace server::db {

// Accounts, groups, memberships, access values, items and kinds of rights.
inline constexpr std::string_view kSecurityEvent = "QUILTERA_SECURITY";
// ART_KINDS and ART_KIND_DETAIL.
inline constexpr std::string_view kArticleKindsEvent = "QUILTERA_ARTICLE_KINDS";
// The small catalogues whose lists are kept (catalogue_replies.h).
inline constexpr std::string_view kCataloguesEvent = "QUILTERA_CATALOGUES";
// Any committed schema statement (a database-level DDL trigger).
inline constexpr std::string_view kSchemaEvent = "QUILTERA_SCHEMA";
// A push written for the other processes of the company (push_log.h).
inline constexpr std::string_view kPushesEvent = "QUILTERA_PUSHES";
// The names SYSTEM_INFO lists: the company name row of SYSCONFIG, a
// person's name (the branch's among them).
inline constexpr std::string_view kListedNamesEvent = "QUILTERA_LISTED_NAMES";

// The SYSCONFIG key of the company's own name, as SYSTEM_INFO lists it.
inline constexpr std::string_view kCompanyNameConfigKey = "/INTERNAL/COMPANY_NAME";

}  // namespace server::db
