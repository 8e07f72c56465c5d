#include <kelpa/common/errors.hpp>
#include <kelpa/platform/xfile/xfile.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelpa::d3d {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

MeshData parseText(std::string_view s) {
    return parseXFile(bytesOf(s));
}

Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(KELPA_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The error number a parse fails with, or 0 when it succeeds.
int32_t failureOf(std::span<const uint8_t> bytes) {
    try {
        parseXFile(bytes);
        return 0;
    } catch (const RuntimeError& e) {
        return e.number();
    }
}

// Writes the binary token stream by hand, as an exporter would.
struct BinaryWriter {
    Bytes out;
    bool doubles;

    explicit BinaryWriter(bool doubleFloats = false) : doubles(doubleFloats) {
        const std::string header = doubleFloats ? "xof 0302bin 0064" : "xof 0302bin 0032";
        out.assign(header.begin(), header.end());
    }
    void word(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void dword(uint32_t v) {
        word(static_cast<uint16_t>(v));
        word(static_cast<uint16_t>(v >> 16));
    }
    BinaryWriter& name(std::string_view s) {
        word(1);
        dword(static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        return *this;
    }
    BinaryWriter& string(std::string_view s) {
        word(2);
        dword(static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        return semicolon();
    }
    BinaryWriter& integer(uint32_t v) {
        word(3);
        dword(v);
        return *this;
    }
    BinaryWriter& guid() {
        word(5);
        for (int i = 0; i < 16; ++i)
            out.push_back(static_cast<uint8_t>(i * 17));
        return *this;
    }
    BinaryWriter& ints(const std::vector<uint32_t>& v) {
        word(6);
        dword(static_cast<uint32_t>(v.size()));
        for (uint32_t x : v)
            dword(x);
        return *this;
    }
    BinaryWriter& floats(const std::vector<double>& v) {
        word(7);
        dword(static_cast<uint32_t>(v.size()));
        for (double x : v) {
            if (doubles) {
                uint64_t bits;
                std::memcpy(&bits, &x, 8);
                dword(static_cast<uint32_t>(bits));
                dword(static_cast<uint32_t>(bits >> 32));
            } else {
                const float f = static_cast<float>(x);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                dword(bits);
            }
        }
        return *this;
    }
    BinaryWriter& open() { return token(10); }
    BinaryWriter& close() { return token(11); }
    BinaryWriter& semicolon() { return token(20); }
    BinaryWriter& token(uint16_t id) {
        word(id);
        return *this;
    }
};

// The cube of tests/data/cube.x, token by token.
Bytes binaryCube(bool doubles) {
    BinaryWriter w(doubles);
    // template KelpaNote { <guid> STRING text; [...] }
    w.token(31).name("KelpaNote").open().guid().token(51).name("text").semicolon();
    w.token(14).token(18).token(18).token(18).token(15).close();
    w.name("KelpaNote").open().string("templates and unknown objects are skipped").close();

    w.name("Mesh").name("Cube").open();
    w.ints({8}).floats({-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, //
                        -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1});
    w.ints({6, 4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, //
            4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5});
    w.name("MeshNormals").open().ints({6});
    w.floats({0, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0});
    w.ints({6, 4, 0, 0, 0, 0, 4, 1, 1, 1, 1, 4, 2, 2, 2, 2, //
            4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5});
    w.close();
    w.name("MeshTextureCoords").open().ints({8});
    w.floats({0, 1, 1, 1, 1, 0, 0, 0, 0.25, 0.75, 0.75, 0.75, 0.75, 0.25, 0.25, 0.25}).close();
    w.name("MeshMaterialList").open().ints({2, 6, 0, 0, 0, 1, 1, 1});
    w.name("Material").name("Red").open().floats({1, 0, 0, 1, 10, 1, 1, 1, 0, 0, 0}).close();
    w.name("Material").name("Blue").open().floats({0, 0, 1, 1, 10, 1, 1, 1, 0, 0, 0});
    w.name("TextureFilename").open().string("blue.bmp").close();
    w.close().close();
    w.close();
    return w.out;
}

void expectSameMesh(const MeshData& a, const MeshData& b) {
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i) {
        EXPECT_EQ(a.vertices[i].position, b.vertices[i].position) << i;
        EXPECT_EQ(a.vertices[i].normal, b.vertices[i].normal) << i;
        EXPECT_EQ(a.vertices[i].u, b.vertices[i].u) << i;
        EXPECT_EQ(a.vertices[i].v, b.vertices[i].v) << i;
        EXPECT_EQ(a.vertices[i].diffuse, b.vertices[i].diffuse) << i;
    }
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.numMaterials, b.numMaterials);
}

void expectNear(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(XFile, TextCubeHasOneVertexPerCornerAndNormal) {
    const MeshData m = parseXFile(readFixture("cube.x"));
    // Every corner of the cube meets three sides with different normals.
    EXPECT_EQ(m.vertices.size(), 24u);
    EXPECT_EQ(m.faceCount(), 12u);
    ASSERT_EQ(m.indices.size(), 36u);
    EXPECT_EQ(m.numMaterials, 2u);
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    for (uint32_t f = 0; f < 12; ++f) {
        const Vector3 n = m.vertices[m.indices[3 * f]].normal;
        EXPECT_FLOAT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f);
        for (int k = 0; k < 3; ++k) {
            const MeshVertex& v = m.vertices[m.indices[3 * f + k]];
            EXPECT_EQ(v.normal, n);
            // The corner lies on the side the normal points to.
            EXPECT_FLOAT_EQ(v.position.x * n.x + v.position.y * n.y + v.position.z * n.z, 1.0f);
        }
    }
    // Texture coordinates follow the position, also into the duplicates.
    for (const MeshVertex& v : m.vertices)
        if (v.position == Vector3{1, 1, 1}) {
            EXPECT_EQ(v.u, 0.75f);
            EXPECT_EQ(v.v, 0.25f);
        }
}

TEST(XFile, EncodingsAndFloatSizesGiveTheSameMesh) {
    const Bytes text = readFixture("cube.x");
    const MeshData want = parseXFile(text);
    std::string text64(text.begin(), text.end());
    text64.replace(0, 16, "xof 0303txt 0064");

    expectSameMesh(parseXFile(binaryCube(false)), want);
    expectSameMesh(parseXFile(binaryCube(true)), want);
    expectSameMesh(parseText(text64), want);
}

TEST(XFile, LoadReadsTheFileAndReportsAMissingOne) {
    expectSameMesh(loadXFile(std::string(KELPA_SOURCE_DIR) + "/tests/data/cube.x"),
                   parseXFile(readFixture("cube.x")));
    try {
        loadXFile(std::string(KELPA_SOURCE_DIR) + "/tests/data/no-such-file.x");
        FAIL() << "a missing file loaded";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), hrFail);
    }
}

TEST(XFile, PolygonsBecomeTriangleFans) {
    const MeshData m = parseText("xof 0302txt 0032\n"
                                 "Mesh { 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;;\n"
                                 "  2; 5;0,1,2,3,4;, 3;4,3,2;; }");
    EXPECT_EQ(m.vertices.size(), 5u);
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 4, 3, 2}));
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(m.numMaterials, 0u); // no material list declares none
    EXPECT_EQ(m.vertices[0].normal, (Vector3{0, 0, 0}));
    EXPECT_EQ(m.vertices[0].diffuse, 0xFFFFFFFFu);
    EXPECT_FALSE(m.hasVertexColors);
}

TEST(XFile, SharedNormalsKeepTheFileVertices) {
    // Each position has a single normal: nothing to duplicate.
    const MeshData m = parseText("xof 0302txt 0032\n"
                                 "Mesh { 4; 0;0;0;, 1;0;0;, 1;1;0;, 5;5;5;;  1; 3;0,1,2;;\n"
                                 "  MeshNormals { 2; 0;0;1;, 0;1;0;; 1; 3;1,0,0;; } }");
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.vertices[0].normal, (Vector3{0, 1, 0}));
    EXPECT_EQ(m.vertices[1].normal, (Vector3{0, 0, 1}));
    EXPECT_EQ(m.vertices[3].normal, (Vector3{0, 0, 0})); // used by no face
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(XFile, FramesTransformTheirMeshesAndOffsetSubsets) {
    const MeshData m =
        parseText("xof 0302txt 0032\n"
                  "Frame Outer {\n"
                  "  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }\n"
                  "  Frame Inner {\n"
                  // A quarter turn about Z: x goes to y, y to -x.
                  "    FrameTransformMatrix { 0,1,0,0, -1,0,0,0, 0,0,1,0, 0,0,0,1;; }\n"
                  "    Mesh { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;0,1,2;;\n"
                  "      MeshNormals { 1; 1;0;0;; 1; 3;0,0,0;; }\n"
                  "      MeshMaterialList { 2; 1; 1;; { A } { B } } }\n"
                  "  }\n"
                  "  Mesh { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;0,1,2;;\n"
                  "    MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } }\n"
                  "}\n"
                  "Mesh { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;0,1,2;; }\n");
    ASSERT_EQ(m.vertices.size(), 9u);
    expectNear(m.vertices[0].position, {10, 1, 0});
    expectNear(m.vertices[1].position, {9, 0, 0});
    expectNear(m.vertices[2].position, {10, 0, 1});
    expectNear(m.vertices[0].normal, {0, 1, 0});
    expectNear(m.vertices[3].position, {11, 0, 0});
    expectNear(m.vertices[6].position, {1, 0, 0}); // top level: untouched
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // The second mesh's material 0 follows the first mesh's two materials; the last mesh
    // has no material list.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{1, 2, 0}));
    EXPECT_EQ(m.numMaterials, 3u);
}

TEST(XFile, NormalsStayPerpendicularUnderNonUniformScale) {
    const MeshData m =
        parseText("xof 0302txt 0032\n"
                  "Frame { FrameTransformMatrix { 2,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
                  "  Mesh { 3; 0;0;0;, 1;-1;0;, 0;0;1;; 1; 3;0,1,2;;\n"
                  "    MeshNormals { 1; 0.70710678;0.70710678;0;; 1; 3;0,0,0;; } } }");
    // The edge (1,-1,0) becomes (2,-1,0); the normal must stay at right angles to it.
    const Vector3 n = m.vertices[0].normal;
    EXPECT_NEAR(2 * n.x - n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-6f);
    EXPECT_GT(n.y, 0.0f);
}

TEST(XFile, MaterialListsAndVertexColors) {
    const MeshData m = parseText(
        "xof 0302txt 0032\n"
        "Material Shared { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
        "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;;\n"
        "  4; 3;0,1,2;, 3;0,2,1;, 3;1,2,0;, 3;2,1,0;;\n"
        // Four materials declared, two given; the short list repeats its last entry.
        "  MeshMaterialList { 4; 2; 0, 3;; { Shared } Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } }\n"
        "  MeshVertexColors { 2; 0; 1.0;0.5;0.0;1.0;;, 2; 0;0;1;0.25;;; }\n"
        "}");
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 3, 3, 3}));
    EXPECT_EQ(m.numMaterials, 4u);
    EXPECT_EQ(m.vertices[0].diffuse, 0xFFFF8000u);
    EXPECT_EQ(m.vertices[1].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(m.vertices[2].diffuse, 0x400000FFu);
    EXPECT_TRUE(m.hasVertexColors);
    // A colour block that names no vertex gives no colours.
    EXPECT_FALSE(
        parseText("xof 0302txt 0032\n"
                  "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshVertexColors { 0;; } }")
            .hasVertexColors);
}

TEST(XFile, CommentsEndAtEveryKindOfLineEnd) {
    const std::string body = "xof 0302txt 0032@"
                             "// a comment@"
                             "Mesh { # another@"
                             "3; 0;0;0;, 1;0;0;, 0;1;0;; // vertices@"
                             "1; 3;0,1,2;; }@";
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string text = body;
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, end);
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        EXPECT_EQ(parseText(text).faceCount(), 1u);
    }
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A triangle whose normals, texture coordinates and colours are only in a DeclData block, as
// newer exporters write it: NORMAL FLOAT3, TEXCOORD FLOAT2, COLOR D3DCOLOR.
std::string declTriangle(const std::string& elements, const std::string& data) {
    return "xof 0303txt 0032\n"
           "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
           "  DeclData { " +
           elements + data + " } }";
}

std::string declData() {
    std::string d = "18; ";
    for (int v = 0; v < 3; ++v) {
        for (float f : {0.0f, 0.0f, -1.0f, 0.25f * v, 0.5f})
            d += std::to_string(bitsOf(f)) + ",";
        d += std::to_string(0xFF102030u + v) + (v == 2 ? ";" : ",");
    }
    return d;
}
const std::string kDeclElements = "3; 2;0;3;0;, 1;0;5;0;, 4;0;10;0;;";

TEST(XFile, DeclDataGivesNormalsTextureCoordinatesAndColours) {
    const MeshData m = parseText(declTriangle(kDeclElements, declData()));
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_TRUE(m.hasVertexColors);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(m.vertices[v].normal, (Vector3{0, 0, -1})) << v;
        EXPECT_EQ(m.vertices[v].u, 0.25f * v);
        EXPECT_EQ(m.vertices[v].v, 0.5f);
        EXPECT_EQ(m.vertices[v].diffuse, 0xFF102030u + v);
    }

    // The same block in the binary encoding, DWORDs as integer lists.
    BinaryWriter w;
    w.name("Mesh").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2});
    std::vector<uint32_t> data;
    for (int v = 0; v < 3; ++v) {
        for (float f : {0.0f, 0.0f, -1.0f, 0.25f * v, 0.5f})
            data.push_back(bitsOf(f));
        data.push_back(0xFF102030u + v);
    }
    w.name("DeclData").open().ints({3, 2, 0, 3, 0, 1, 0, 5, 0, 4, 0, 10, 0}).ints({18});
    w.ints(data).close().close();
    expectSameMesh(parseXFile(w.out), m);
}

TEST(XFile, DeclDataElementsTheDeviceCannotUseAreRefusedByName) {
    const std::string data3 = "3; 0,0,0;"; // one DWORD a vertex
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"tangents", declTriangle("1; 2;0;6;0;;", "9; 0,0,0,0,0,0,0,0,0;"), "TANGENT0 (FLOAT3)"},
        {"a second texture coordinate set", declTriangle("1; 1;0;5;1;;", "6; 0,0,0,0,0,0;"),
         "TEXCOORD1"},
        {"normals packed as DEC3N", declTriangle("1; 14;0;3;0;;", data3), "NORMAL0 (DEC3N)"},
        {"a tessellation method", declTriangle("1; 4;1;10;0;;", data3), "COLOR0"},
        {"an unknown type", declTriangle("1; 17;0;3;0;;", data3), "unknown type 17"},
        {"an unknown usage", declTriangle("1; 4;0;14;0;;", data3), "unknown usage 14"},
        {"colours given twice", declTriangle("2; 4;0;10;0;, 4;0;10;0;;", "6; 0,0,0,0,0,0;"),
         "given twice"},
        {"data too short for the vertices", declTriangle("1; 4;0;10;0;;", "2; 0,0;"),
         "holds 2 DWORDs where its elements need 3"},
        {"a float that is not a number",
         declTriangle("1; 1;0;5;0;;", "6; 0,0,0,0,0," + std::to_string(0x7FC00000u) + ";"),
         "number out of range"},
    };
    for (const auto& c : cases) {
        try {
            parseText(c.file);
            ADD_FAILURE() << c.name << " parsed";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrInvalidData) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

std::string nested(const std::string& open, int levels) {
    std::string s = "xof 0302txt 0032\n";
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += "}";
    return s;
}

Bytes binaryNested(int levels) {
    BinaryWriter w;
    for (int i = 0; i < levels; ++i)
        w.name("Frame").open();
    for (int i = 0; i < levels; ++i)
        w.close();
    return w.out;
}

std::vector<std::pair<std::string, Bytes>> badInputs() {
    const std::string h = "xof 0302txt 0032\n";
    const std::string tri = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty file", {}},
        {"header cut short", bytesOf("xof 0302txt 003")},
        {"not an x file", bytesOf("xyz 0302txt 0032\n")},
        {"unknown format", bytesOf("xof 0302abc 0032\n")},
        {"bad float size", bytesOf("xof 0302txt 0016\n")},
        {"compressed text", bytesOf("xof 0302tzip0032" + std::string(32, '\0'))},
        {"compressed binary", bytesOf("xof 0302bzip0032" + std::string(32, '\0'))},
        {"no mesh", bytesOf(h)},
        {"mesh without faces", bytesOf(h + "Mesh { 1; 0;0;0;; 0;; }")},
        {"vertex count beyond data", bytesOf(h + "Mesh { 1000000000; 0;0;0;; 0;; }")},
        {"vertex count beyond 32 bits", bytesOf(h + "Mesh { 99999999999; 0;0;0;; 0;; }")},
        {"negative count", bytesOf(h + "Mesh { -1; 0;0;0;; 0;; }")},
        {"face count beyond data", bytesOf(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 4000000000; }")},
        {"corner count beyond data",
         bytesOf(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 99999;0,1,2;; }")},
        {"face of two corners", bytesOf(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 2;0,1;; }")},
        {"vertex index out of range",
         bytesOf(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }")},
        {"negative vertex index", bytesOf(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,-1,2;; }")},
        {"float where an index belongs",
         bytesOf(h + "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1.5,2;; }")},
        {"number out of float range",
         bytesOf(h + "Mesh { 3; 1e39;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }")},
        {"number out of double range",
         bytesOf(h + "Mesh { 3; 1e999;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }")},
        {"malformed number", bytesOf(h + "Mesh { 3; 1-2;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }")},
        {"material index out of range",
         bytesOf(h + "Mesh { " + tri + " MeshMaterialList { 1; 1; 1;; {A} } }")},
        {"material list longer than faces",
         bytesOf(h + "Mesh { " + tri + " MeshMaterialList { 1; 2; 0,0;; {A} } }")},
        {"more materials than declared",
         bytesOf(h + "Mesh { " + tri + " MeshMaterialList { 1; 1; 0;; {A} {B} } }")},
        {"material count beyond data",
         bytesOf(h + "Mesh { " + tri + " MeshMaterialList { 4000000000; 0;; } }")},
        {"normal index out of range",
         bytesOf(h + "Mesh { " + tri + " MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; } }")},
        {"normal faces differ from faces",
         bytesOf(h + "Mesh { " + tri + " MeshNormals { 1; 0;0;1;; 0;; } }")},
        {"normal face corners differ",
         bytesOf(h + "Mesh { " + tri + " MeshNormals { 1; 0;0;1;; 1; 4;0,0,0,0;; } }")},
        {"normal count beyond data",
         bytesOf(h + "Mesh { " + tri + " MeshNormals { 2000000000; 0;0;1;; } }")},
        {"texture coordinates short",
         bytesOf(h + "Mesh { " + tri + " MeshTextureCoords { 2; 0;0;, 1;1;; } }")},
        {"color index out of range",
         bytesOf(h + "Mesh { " + tri + " MeshVertexColors { 1; 3; 1;1;1;1;;; } }")},
        {"data after the mesh's fields", bytesOf(h + "Mesh { " + tri + " 7; }")},
        {"unclosed mesh", bytesOf(h + "Mesh { " + tri)},
        {"unclosed unknown object", bytesOf(h + "Mesh { " + tri + " } Extra { { 1; }")},
        {"unterminated string", bytesOf(h + "Mesh { " + tri + " } Note { \"abc }")},
        {"unterminated GUID", bytesOf(h + "Mesh { " + tri + " } Note { <1234 }")},
        {"bad reference", bytesOf(h + "Mesh { " + tri + " { A B } }")},
        {"frames nested 10000 deep", bytesOf(nested("Frame {", 10000))},
        {"unknown objects nested 10000 deep", bytesOf(nested("Thing {", 10000))},
        {"bare braces nested 10000 deep",
         bytesOf(h + "Mesh { " + tri + " Thing " + std::string(10000, '{') +
                 std::string(10000, '}') + " }")},
        {"binary frames nested 10000 deep", binaryNested(10000)},
    };

    auto binary = [&](const std::string& label, auto build) {
        BinaryWriter w;
        build(w);
        cases.emplace_back(label, w.out);
    };
    binary("binary list longer than the file", [](BinaryWriter& w) {
        w.name("Mesh").open();
        w.word(6);
        w.dword(0x40000000);
        w.dword(3);
    });
    binary("binary name longer than the file", [](BinaryWriter& w) {
        w.word(1);
        w.dword(1000);
    });
    binary("binary unknown token", [](BinaryWriter& w) { w.name("Mesh").token(99); });
    binary("binary token cut in half", [](BinaryWriter& w) { w.out.push_back(1); });
    binary("binary float where an index belongs", [](BinaryWriter& w) {
        w.name("Mesh").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        w.ints({1, 3, 0}).floats({1}).ints({2}).close();
    });
    binary("binary vertex count beyond data", [](BinaryWriter& w) {
        w.name("Mesh").open().ints({0x7FFFFFFF}).floats({0, 0, 0}).close();
    });
    binary("binary not-a-number vertex", [](BinaryWriter& w) {
        w.name("Mesh").open().ints({3}).floats({NAN, 0, 0, 1, 0, 0, 0, 1, 0});
        w.ints({1, 3, 0, 1, 2}).close();
    });
    return cases;
}

TEST(XFile, BadInputsFailAsInvalidData) {
    for (const auto& [label, bytes] : badInputs())
        EXPECT_EQ(failureOf(bytes), hrInvalidData) << label;
}

TEST(XFile, EveryCutOfAValidFileFailsCleanlyOrParses) {
    for (const Bytes& whole : {readFixture("cube.x"), binaryCube(false), binaryCube(true)}) {
        ASSERT_EQ(failureOf(whole), 0);
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const int32_t got = failureOf(std::span(whole).first(n));
            EXPECT_TRUE(got == 0 || got == hrInvalidData) << "cut at " << n;
        }
    }
}

} // namespace
} // namespace kelpa::d3d
