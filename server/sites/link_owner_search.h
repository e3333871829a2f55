#pragma once
// Which company of this server holds a node's link, for the first step of
// the node login (SERVERLOGIN without a proof). Every company with a node
// of its own (other than the caller's) reads its live links at once, each
// on a thread of its own (LinkReader, kept by the company), and the search
// ends as soon as one company's read holds the link joining the caller's
// node and the company's, or once every company has answered or given up
// (each read waits at most its database's call bound). So a company whose
// database does not answer holds up only the searches that it must answer:
// a link of a company that answers is found without waiting for it.
//
// A company's reader reads all of the company's live links (their keys and
// ends, no secret) in one statement, for every search that asked before
// that read began; a search that asks while a read runs is answered by the
// next read (so what was committed before the search asked is seen). A
// company whose database does not answer keeps one read at a time, however
// many searches ask.
//
// Threads: findLinkOwner from any thread (it waits for the answers); the
// reader's thread is the company's, ended (and joined) with the company.

#include <string>

namespace server::core {
class TCompanyStructure;
class TCompanyStructures;
}  // namespace server::core

namespace server::sites {

// The company whose node and `callerNode` are the two ends of the live link
// `link`; none when no company answered that it holds it.
server::core::TCompanyStructure* findLinkOwner(server::core::TCompanyStructures& companies,
                                               const std::string& callerNode,
                                               const std::string& link);

}  // namespace server::sites
