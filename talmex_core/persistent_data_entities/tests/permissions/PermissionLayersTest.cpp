/*
 * Checks how permission states from stacked layers resolve to one state. PermissionStateFold takes
 * layers bottom first, each Denied, Granted or Inherited and restricting or not, and resolve gives
 * the result. GlobalPermissionsLayers and RoomPermissionsLayers resolve each field across layers,
 * the room form with a restricting flag per layer.
 */
#include "permissions/GlobalPermissionsLayers.h"
#include "permissions/PermissionStateFold.h"
#include "permissions/RoomPermissionsLayers.h"

#include <gtest/gtest.h>

namespace {
using S = PermissionState;
constexpr S D = S::Denied;
constexpr S G = S::Granted;
constexpr S I = S::Inherited;

struct Layer {
    S state;
    bool restricting;
};

// Feeds the layers in list order, so the first one is the bottom layer.
S fold(std::initializer_list<Layer> layers)
{
    PermissionStateFold f;
    for (const Layer& l : layers)
        f.add(l.state, l.restricting);
    return f.resolve();
}
} // namespace

TEST(PermissionLayersTest, FoldTable)
{
    struct Case {
        const char* what;
        std::initializer_list<Layer> layers;
        S expected;
    };
    // Inherited passes the state below through and the topmost decisive layer wins, but a
    // restricting layer may only deny. Only the layer right above a restricting one is bound by
    // what the layers below it folded to; a second layer above is free again.
    const Case cases[] = {
        {"no layers", {}, I},
        {"last decisive layer wins", {{G, false}, {I, false}, {D, false}, {I, false}}, D},
        {"single layer", {{G, false}}, G},
        {"first layer is never replaced, even restricting", {{G, true}}, G},
        {"restricting layer cannot grant", {{D, false}, {G, true}, {I, false}}, D},
        {"restricting layer may deny", {{G, false}, {D, true}}, D},
        {"above restricting may grant what only it denied", {{G, false}, {D, true}, {G, false}}, G},
        {"above restricting may not grant what lower layers deny", {{D, false}, {I, true}, {G, false}}, D},
        {"first layer restricting and denied", {{D, true}, {G, false}}, D},
        {"first layer restricting and granted", {{G, true}, {D, false}}, D},
        {"lower fold to granted lets the layer above grant", {{D, false}, {G, false}, {I, true}, {G, false}}, G},
        {"lower fold to denied stops the layer above", {{G, false}, {D, false}, {I, true}, {G, false}}, D},
        {"two layers above the restricting one are free", {{D, false}, {I, true}, {I, false}, {G, false}}, G},
        {"all inherited", {{I, false}, {I, true}, {I, false}}, I},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fold(c.layers), c.expected) << c.what;
}

// allowedValues lists the states the latest layer may take: none before any layer, all three after
// a plain layer, only Denied and Inherited for a restricting layer, and the same for the layer
// right above it while the fold below is Denied.
TEST(PermissionLayersTest, AllowedValuesOfTheLatestLayer)
{
    PermissionStateFold f;
    EXPECT_TRUE(f.allowedValues().isEmpty());
    f.add(D, false);
    EXPECT_EQ(f.allowedValues(), (QList<S>{D, G, I}));
    f.add(I, true);
    EXPECT_EQ(f.allowedValues(), (QList<S>{D, I}));
    f.add(G, false);
    EXPECT_EQ(f.allowedValues(), (QList<S>{D, I}));
}

// A field left Inherited in the top layer keeps the lower layer's value; with no layers every
// field is Inherited.
TEST(PermissionLayersTest, GlobalLayersMergePerField)
{
    GlobalPermissions top;
    top.m_canCreatePublicRoom = D;
    GlobalPermissionsLayers layers;
    layers.addLayer(GlobalPermissions::allGranted());
    layers.addLayer(top);
    GlobalPermissions expected = GlobalPermissions::allGranted();
    expected.m_canCreatePublicRoom = D;
    EXPECT_EQ(layers.merged(), expected);

    EXPECT_EQ(GlobalPermissionsLayers().merged(), GlobalPermissions());
}

// Every field not set here keeps the basic layer's Granted, since the two upper layers leave it
// Inherited.
TEST(PermissionLayersTest, RoomLayersMergePerFieldWithRestrictingLayer)
{
    RoomPermissions basic = RoomPermissions::allGranted();
    basic.m_canSendNudge = D;
    RoomPermissions restricting;
    restricting.m_canSendNudge = G;       // cannot grant
    restricting.m_canShareScreen = D;      // may deny
    restricting.m_canRecordMeetings = D;   // denied here only
    RoomPermissions personal;
    personal.m_canRecordMeetings = G;      // may grant: only the restricting layer denied

    RoomPermissionsLayers layers;
    layers.addLayer(basic, false);
    layers.addLayer(restricting, true);
    layers.addLayer(personal, false);
    const RoomPermissions merged = layers.merged();

    RoomPermissions expected = RoomPermissions::allGranted();
    expected.m_canSendNudge = D;
    expected.m_canShareScreen = D;
    EXPECT_EQ(merged, expected) << merged.toString().toStdString();
}
