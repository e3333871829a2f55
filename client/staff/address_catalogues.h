#pragma once
// The address tree (countries, states, districts, cities, roads), the phone
// and address kinds, and person addresses and phones as tables of their own:
// one controller per table, each a declaration on the control-object
// framework with a code-built detail frame (TFrmDetalle + table).
//
// The tree is strict: a country names a default state, a state belongs to
// a country and names a default district, a district belongs to a state and
// names a default city, cities and roads belong to a district. The lookups
// marked "own" (address_tree_lookups.h) limit a child level to the children
// of the record at hand and preset the parent of a child created from there.
//
// Main thread only; each controller is owned by its window.

#include "client/framework/control_object.h"

namespace client::staff {

class TControlObjectPHONE_KINDS final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectPHONE_KINDS";
    TControlObjectPHONE_KINDS();
};

class TControlObjectADDRESS_KINDS final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_KINDS";
    TControlObjectADDRESS_KINDS();
};

class TControlObjectADDRESS_COUNTRY final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_COUNTRY";
    TControlObjectADDRESS_COUNTRY();
    void FindItemAction(int index, TFindItemAction kind) override;
};

class TControlObjectADDRESS_STATE final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_STATE";
    TControlObjectADDRESS_STATE();
    void FindItemAction(int index, TFindItemAction kind) override;
};

class TControlObjectADDRESS_DISTRICT final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_DISTRICT";
    TControlObjectADDRESS_DISTRICT();
    void FindItemAction(int index, TFindItemAction kind) override;
};

class TControlObjectADDRESS_CITY final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_CITY";
    TControlObjectADDRESS_CITY();
};

class TControlObjectADDRESS_ROAD final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectADDRESS_ROAD";
    TControlObjectADDRESS_ROAD();
};

class TControlObjectPERSON_ADDRESS final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectPERSON_ADDRESS";
    TControlObjectPERSON_ADDRESS();
    void FindItemAction(int index, TFindItemAction kind) override;
};

class TControlObjectPERSON_PHONE final : public TControlObject {
  public:
    static constexpr const char* kClassName = "TControlObjectPERSON_PHONE";
    TControlObjectPERSON_PHONE();
};

// The detail frames.
extern const TFrameClass TFrmDetallePHONE_KINDS;
extern const TFrameClass TFrmDetalleADDRESS_KINDS;
extern const TFrameClass TFrmDetalleADDRESS_COUNTRY;
extern const TFrameClass TFrmDetalleADDRESS_STATE;
extern const TFrameClass TFrmDetalleADDRESS_DISTRICT;
extern const TFrameClass TFrmDetalleADDRESS_CITY;
extern const TFrameClass TFrmDetalleADDRESS_ROAD;
extern const TFrameClass TFrmDetallePERSON_ADDRESS;
extern const TFrameClass TFrmDetallePERSON_PHONE;

}  // namespace client::staff
