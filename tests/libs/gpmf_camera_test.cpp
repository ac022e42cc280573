// Camera metadata from the user-data GPMF box.
#include <gtest/gtest.h>

#include "libs/mp4_writer.h"
#include "tesk-gpmf/camera.h"

using namespace tesk;
using namespace tesk::gpmf;
using namespace vorn::test;

// Each text is wrapped alone in a device container, so the resulting code can come only from its
// PRJT item.
TEST(GpmfCamera, ProjectionCodes) {
    // The last character matters: "EACO" with a letter O gives 0, while "EAC0" with a digit zero
    // gives 1. An unlisted text such as "XYZW" still yields a projection, with code 4.
    const std::pair<const char*, int> cases[] = {{"EAC", 1}, {"EACO", 0}, {"EAC0", 1}, {"ERP", 2},
                                                 {"EQUI", 2}, {"FISH", 3}, {"XYZW", 4}};
    for (auto [text, code] : cases) {
        CameraMeta m = read_camera_meta(klv_nest("DEVC", klv_text("PRJT", text)));
        ASSERT_TRUE(m.projection) << text;
        EXPECT_EQ(m.projection->code, code) << text;
    }
    // Without a PRJT item the projection stays unset rather than holding a default code.
    EXPECT_FALSE(read_camera_meta(klv_nest("DEVC", klv_text("MINF", "x"))).projection);
}

TEST(GpmfCamera, IdentityProjectionAndLenses) {
    Buf dev1 = klv_nest("DEVC", cat({klv_text("DVNM", "Global"), klv_text("FMWR", "H19.03.01"), klv_u32("CASN", 12345),
                                     klv_text("MINF", "GoPro Max"), klv_text("A360", "y"), klv_text("PRJT", "EAC"),
                                     klv_u32("VFPS", 30), klv("VRES", 'L', 4, 2, be32s({4096, 1344})),
                                     klv("PMOD", 'L', 4, 4, be32s({1, 2, 3, 4})), klv("SROT", 'l', 4, 1, be32s({0xFFFFFFFF}))}));
    // No vertical scale is written here, so the 1.0 expected for scale_v below is a default.
    Buf geoc = klv_nest("DEVC", cat({klv_text("DVID", "GEOC", 'F'), klv_f32("SHFX", {1.5f}), klv_u32("CALW", 4216),
                                     klv_f32("SCLH", {0.5f})}));
    Buf front = klv_nest("DEVC", cat({klv_text("DVID", "FRNT", 'F'), klv_text("DVNM", "Front lens"),
                                      klv_f32("KLNS", {1.f, 2.f, 3.f}), klv_f32("CTRX", {2000.f}),
                                      klv_f32("MFOV", {190.f})}));
    Buf back = klv_nest("DEVC", klv_text("DVID", "BACK", 'F'));
    // The stray leading byte puts the first container at offset 1, so the reader has to search for
    // it.
    CameraMeta m = read_camera_meta(cat({Buf{0xAB}, dev1, geoc, front, back}));
    EXPECT_EQ(m.devices.size(), 4u);
    // The model comes from MINF, not from the DVNM text "Global" in the same container.
    EXPECT_EQ(m.model, "GoPro Max");
    EXPECT_EQ(m.firmware, "H19.03.01");
    EXPECT_EQ(m.serial, "12345");
    EXPECT_FALSE(m.is_360);  // only an upper-case "Y" marks a 360 recording
    ASSERT_TRUE(m.projection);
    EXPECT_EQ(m.projection->code, 1);
    // The three-letter text comes back padded with a space to four bytes.
    EXPECT_EQ(std::string(m.projection->prjt.begin(), m.projection->prjt.end()), "EAC ");
    EXPECT_EQ(m.projection->fps_num, 30u);
    EXPECT_EQ(m.projection->fps_den, 1u);
    EXPECT_EQ(m.projection->video_width, 4096u);
    EXPECT_EQ(m.projection->pmod[3], 4u);
    // SROT is a signed type, so 0xFFFFFFFF reads as -1.
    EXPECT_EQ(m.projection->rotation, -1.0);
    ASSERT_TRUE(m.geoc);
    EXPECT_EQ(m.geoc->shift_x, 1.5);
    EXPECT_EQ(m.geoc->cal_width, 4216u);
    EXPECT_EQ(m.geoc->scale_h, 0.5);
    EXPECT_EQ(m.geoc->scale_v, 1.0);
    // All four containers count as devices, but just FRNT and BACK become lenses, in file order.
    ASSERT_EQ(m.lenses.size(), 2u);
    EXPECT_EQ(m.lenses[0].name, "Front lens");
    EXPECT_EQ(m.lenses[0].side, FourCc("FRNT"));
    EXPECT_EQ(m.lenses[0].klns, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(m.lenses[0].max_fov, 190.0);
    EXPECT_EQ(m.lenses[1].sftr, 1.0);

    CameraMeta yes = read_camera_meta(klv_nest("DEVC", cat({klv_text("A360", "Y"), klv("RFRM", 'L', 4, 2, be32s({1, 2}))})));
    EXPECT_TRUE(yes.is_360);
    EXPECT_EQ(yes.rfrm, "[1, 2]");

    // Three bytes cannot hold even one 8-byte item header, so the result is empty metadata, not an
    // error.
    CameraMeta junk = read_camera_meta(Buf{1, 2, 3});
    EXPECT_TRUE(junk.devices.empty());
    EXPECT_EQ(junk.model, "");
}
