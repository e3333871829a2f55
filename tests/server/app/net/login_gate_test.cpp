// The login gate of both ports as tables: what passes before login, for a
// client session and for a peer node, and the refusals' texts.

#include "server/app/net/login_gate.h"

#include <gtest/gtest.h>

#include "server/core/context/company_structures.h"

namespace server::net {
namespace {

using server::core::TCompanyStructure;

// Builds a company with a fixed key and name and two default-constructed pools, handing ownership
// to the caller. No connection settings are passed in, so the gate can be tested with a company in
// the list and no database set up here.
std::unique_ptr<TCompanyStructure> OfflineCompany() {
    server::core::CompanyIdentity identity;
    identity.Key = "1";
    identity.Name = "Central";
    return std::make_unique<TCompanyStructure>(identity,
                                               std::make_unique<TCompanyStructure::Pool>(),
                                               std::make_unique<TCompanyStructure::Pool>());
}

// Runs each row through passesLoginGate and compares the answer with the row's last column.
// Neighbouring rows often differ in one input to show what decides: EMPLOYEES_INFO from a client
// is refused until loggedIn turns true, and REMOTEDB_LOGIN before login passes with the
// one-company list but is refused with the empty one.
TEST(LoginGate, WhatPassesBeforeLogin) {
    // Stays empty throughout; rows with withCompanies false are judged against it.
    server::core::TCompanyStructures none;
    server::core::TCompanyStructures one;
    one.Add(OfflineCompany());
    constexpr PeerKind kClient = PeerKind::Client;
    constexpr PeerKind kNode = PeerKind::Node;
    struct Case {
        PeerKind peer;
        // Spelling varies on purpose: "LOGIN" and "login" both pass for a client, so a gate that
        // compared case-sensitively would fail here.
        const char* command;
        bool loggedIn;
        bool withCompanies;
        bool passes;
    } cases[] = {
        {kClient, "LOGIN", false, true, true},
        {kClient, "login", false, false, true},
        {kClient, "system_info", false, false, true},
        {kClient, "SYSTEM_INFO", false, true, true},
        {kClient, "EMPLOYEES_INFO", false, true, false},
        {kClient, "EMPLOYEES_INFO", true, true, true},
        {kClient, "REMOTEDB_LOGIN", false, true, true},
        {kClient, "EXEUPD_GET", false, true, true},
        {kClient, "exeupd_available", false, true, true},
        {kClient, "UPDATES_TERMINATE", false, true, true},
        {kClient, "EXEUPD_PUT", false, true, false},
        {kClient, "EXEUPD_PUT", true, true, true},
        {kClient, "Sql_Open", false, true, false},
        {kClient, "SQL_EXEC", false, true, false},
        {kClient, "SQL_COMMIT", false, true, false},
        {kClient, "SQL_ROLLBACK", false, true, false},
        {kClient, "SQL_OPEN", true, true, true},
        {kClient, "REMOTEDB_LOGIN", false, false, false},  // no company list: only the two
        {kClient, "SERVER_TIMESTAMP", false, true, false},
        {kClient, "SERVERLOGIN", false, true, false},  // a node's login is no client's
        {kClient, "", false, true, false},
        // A node: its login and the company query, nothing else, whatever
        // the first company allows a client.
        {kNode, "SERVERLOGIN", false, false, true},
        {kNode, "serverlogin", false, true, true},
        {kNode, "ServerQueryCompanys", false, true, true},
        {kNode, "LOGIN", false, true, false},
        {kNode, "SYSTEM_INFO", false, true, false},
        {kNode, "REMOTEDB_LOGIN", false, true, false},
        {kNode, "NODES_INFO", false, true, false},
        {kNode, "NODES_INFO", true, true, true},
        {kNode, "", false, true, false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // peer, command and login state identify the failing row.
    for (const Case& c : cases) {
        // Both branches of the conditional are lvalues of the same type, so it picks one of the
        // two lists without copying it.
        EXPECT_EQ(passesLoginGate(c.peer, c.loggedIn, c.command, c.withCompanies ? one : none),
                  c.passes)
            << (c.peer == kNode ? "node " : "client ") << c.command << " loggedIn=" << c.loggedIn;
    }
}

// The peer kind chooses between "User" and "Node" in the text, while the command is echoed as the
// request spelled it: "Employees_Info" keeps its mixed case.
TEST(LoginGate, RefusalsCarryCodeEightTheTextOfThePeerAndTheRequestId) {
    struct Case {
        PeerKind peer;
        const char* command;
        const char* text;
    } cases[] = {
        {PeerKind::Client, "Employees_Info", "Server Employees_Info error. User is not logged in."},
        {PeerKind::Node, "NODES_INFO", "Server NODES_INFO error. Node is not logged in."},
    };
    for (const Case& c : cases) {
        protocol::TClientServerMessage request;
        request.SetAsString("Server", c.command);
        // A nonzero id, so a reply that merely left the field at zero would not match below.
        request.SetAsInteger("RequestID", 77);
        auto reply = notLoggedInReply(c.peer, request);
        EXPECT_EQ(reply.Code, 8) << c.command;
        EXPECT_EQ(reply.GetAsString("ERROR_MSG"), c.text);
        EXPECT_EQ(reply.GetAsInteger("RequestID"), 77) << c.command;
    }
}

}  // namespace
}  // namespace server::net
