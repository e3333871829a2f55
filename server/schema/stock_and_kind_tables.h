#pragma once
// The stock and article-kind tables of the retail layer, shared by the
// C-steps that first made them and by the steps of our own that give every
// database (a new one included) the same structure:
//
//   ART_STOCK            stock per item, branch and allotment
//   ART_STOCK_MOVEMENTS  stock movements, numbered by GEN_ART_STOCK_MOVEMENTS_ID,
//                        whose triggers keep ART_STOCK.STOCK equal to the sum
//                        of the movements of each item, branch and allotment
//   ART_KINDS            article kinds, with column descriptions
//   ART_KIND_DETAIL      properties of a kind, with column descriptions
//
// and the two starting kinds with their properties.
//
// All functions run in the controller's transaction and throw SchemaError.
// Those that create a table commit when they did. Threads: the controller's.

namespace server::schema {

class TDBVersionController;

// ART_STOCK and its primary key, when missing.
void ensureArtStock(TDBVersionController& c);
// ART_STOCK_MOVEMENTS, its key, generator and numbering trigger, when missing.
void ensureArtStockMovements(TDBVersionController& c);

// The after-insert, after-delete and after-update triggers that move the
// stock. With `replace` every one is (re)written with CREATE OR ALTER;
// otherwise only those missing are created. Nothing when the movement
// table is missing.
void ensureStockTriggers(TDBVersionController& c, bool replace, bool insertAndDelete, bool update);

// ART_STOCK.ALLOTMENT takes the width of ART_STOCK_MOVEMENTS.ALLOTMENT
// (domain DESCRIPTION), so that every movement's allotment fits the stock
// key. Its primary key is dropped and made again around the change.
void widenStockAllotment(TDBVersionController& c);

// ART_KINDS (with KIND_STATUS when `withKindStatus`) and its descriptions,
// when missing.
void ensureArtKinds(TDBVersionController& c, bool withKindStatus);
// ART_KIND_DETAIL (with NAME when `withName`) and its description, when
// missing.
void ensureArtKindDetail(TDBVersionController& c, bool withName);

// The columns the kind seed writes, added where missing (commits when it
// added any): ART_KINDS.KIND_STATUS, ART_KIND_DETAIL.FIELD_ACTIVE and NAME.
void ensureKindSeedColumns(TDBVersionController& c);

// Inserts each starting kind, with its properties, whose UUID is missing.
// Both tables must exist.
void seedStartingKinds(TDBVersionController& c);
// The extra cost property of the second kind, inserted only when its UUID is
// missing and the kind has no property named COST yet.
void addSecondKindCost(TDBVersionController& c);

}  // namespace server::schema
