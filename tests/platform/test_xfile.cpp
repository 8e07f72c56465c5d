/*
 * Feeds the X file parser text, binary and compressed input and checks the mesh it returns or the
 * error it raises. Most inputs are built in memory as strings or through BinaryWriter, and the
 * cube fixture serves as the common reference for the encodings. Valid input is compared through
 * expectSameMesh, while failureOf and reasonOf turn a refusal into a number or a message. The
 * later tests send the same bytes through TrickleSource and parseThrough, so that neither the
 * buffer size nor the read size can change a mesh or a refusal. badInputs is shared by the plain
 * refusal test and the buffered one, so a case added there is run by both.
 */
#include "support/mszip_writer.hpp"
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/xfile/xfile.hpp>
#include <kelpa/platform/xfile/xfile_source.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace kelpa::d3d {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies by length and not up to a terminator, so zero bytes inside a std::string survive; the
// compressed cases without a size depend on that.
Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

MeshData parseText(std::string_view s) {
    return parseXFile(bytesOf(s));
}

// A fixture that cannot be opened gives empty bytes and no error here; the parser then refuses
// them as it does an empty file.
Bytes readFixture(const std::string& name) {
    std::ifstream in(std::string(KELPA_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The reason a parse is refused with (checking it is invalid data), or "parsed".
std::string reasonOf(std::span<const uint8_t> bytes) {
    // Just RuntimeError is caught, so an exception of another type leaves the helper and fails the
    // calling test.
    try {
        parseXFile(bytes);
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), hrInvalidData);
        return std::string(e.what());
    }
    return std::string("parsed");
}

// The error number a parse fails with, or 0 when it succeeds.
int32_t failureOf(std::span<const uint8_t> bytes) {
    try {
        parseXFile(bytes);
        // Zero can stand for success because the refusals tested here carry hrInvalidData; as in
        // reasonOf, other exception types pass through.
        return 0;
    } catch (const RuntimeError& e) {
        return e.number();
    }
}

// Writes the binary token stream by hand, as an exporter would.
struct BinaryWriter {
    Bytes out;
    // Has to agree with the float size in the header, since floats() picks its width from it and
    // the reader learns the width from the header alone.
    bool doubles;

    explicit BinaryWriter(bool doubleFloats = false) : doubles(doubleFloats) {
        // Both headers are 16 bytes: magic, version, format and float size, with no terminator.
        // The tokens follow directly.
        const std::string header = doubleFloats ? "xof 0302bin 0064" : "xof 0302bin 0032";
        out.assign(header.begin(), header.end());
    }
    // Low byte first: 0x0102 goes out as 02 01. Everything wider is built from this, so the output
    // does not depend on the byte order of the host.
    void word(uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void dword(uint32_t v) {
        word(static_cast<uint16_t>(v));
        word(static_cast<uint16_t>(v >> 16));
    }
    // A name is its token, a byte count and the bare characters without a terminator: "Mesh"
    // becomes 01 00, 04 00 00 00 and four letters.
    BinaryWriter& name(std::string_view s) {
        word(1);
        dword(static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        return *this;
    }
    // Unlike name(), this ends with a semicolon token of its own, so callers must not add another.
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
        // The bytes run 0, 17, 34 up to 15 * 17 = 255, the largest that fits, so the sixteen
        // values all differ.
        for (int i = 0; i < 16; ++i)
            out.push_back(static_cast<uint8_t>(i * 17));
        return *this;
    }
    // One token carries the whole list behind a count, with no separators between values. A caller
    // may therefore put a count and the values it counts into one list or spread them over
    // several.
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
            // The bits are copied with memcpy because reading a double through an integer pointer
            // is undefined. A double goes out as its low DWORD and then its high one, 8 bytes
            // against 4 for a float.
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
    // Writes a token that has no payload. Ids 1 to 7 as used above need data after them, so they
    // have their own methods.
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
    // An opening bracket, three dots and a closing bracket: the marker of a template that accepts
    // further members.
    w.token(14).token(18).token(18).token(18).token(15).close();
    w.name("KelpaNote").open().string("templates and unknown objects are skipped").close();

    w.name("Mesh").name("Cube").open();
    w.ints({8}).floats({-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, //
                        -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1});
    // The leading 6 is the face count; each face is then a corner count of 4 and four vertex
    // indices, 31 integers in all.
    w.ints({6, 4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 1, 5, 4, //
            4, 3, 7, 6, 2, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5});
    w.name("MeshNormals").open().ints({6});
    w.floats({0, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0});
    // The faces come in the same order as in the mesh, with the same corner counts. Face 0 uses
    // normal 0 at its four corners, face 1 normal 1 and so on, which gives flat sides.
    w.ints({6, 4, 0, 0, 0, 0, 4, 1, 1, 1, 1, 4, 2, 2, 2, 2, //
            4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5});
    w.close();
    w.name("MeshTextureCoords").open().ints({8});
    w.floats({0, 1, 1, 1, 1, 0, 0, 0, 0.25, 0.75, 0.75, 0.75, 0.75, 0.25, 0.25, 0.25}).close();
    // Two materials, six face entries, then one material index for each face: the first three
    // sides are red and the last three blue.
    w.name("MeshMaterialList").open().ints({2, 6, 0, 0, 0, 1, 1, 1});
    // Eleven numbers: four of diffuse colour, the power, three of specular and three of emissive
    // colour.
    w.name("Material").name("Red").open().floats({1, 0, 0, 1, 10, 1, 1, 1, 0, 0, 0}).close();
    // Left open on purpose, because the texture file name is a child of the material.
    w.name("Material").name("Blue").open().floats({0, 0, 1, 1, 10, 1, 1, 1, 0, 0, 0});
    w.name("TextureFilename").open().string("blue.bmp").close();
    // Closes Blue and then the material list; the close after it ends the mesh. The order of these
    // closes is what keeps the nesting right.
    w.close().close();
    w.close();
    return w.out;
}

// Compares exactly, without a tolerance, since the encodings must yield identical floats. Of the
// materials it checks just their number; tests that care about colours or texture names compare
// those lists themselves.
void expectSameMesh(const MeshData& a, const MeshData& b) {
    // Stops before the loop can index past the shorter mesh. ASSERT leaves this helper alone, so
    // the calling test carries on.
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

// For positions and normals that went through a matrix, where rounding rules out an exact
// comparison.
void expectNear(const Vector3& got, const Vector3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(XFile, TextCubeHasOneVertexPerCornerAndNormal) {
    const MeshData m = parseXFile(readFixture("cube.x"));
    // Every corner of the cube meets three sides with different normals.
    EXPECT_EQ(m.vertices.size(), 24u);
    // Each of the six quads is split into two triangles, and the 36 indices are three for each
    // triangle.
    EXPECT_EQ(m.faceCount(), 12u);
    ASSERT_EQ(m.indices.size(), 36u);
    EXPECT_EQ(m.numMaterials, 2u);
    // Attributes are kept per triangle, not per face of the file: three red quads give six zeros,
    // three blue quads six ones.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    for (uint32_t f = 0; f < 12; ++f) {
        const Vector3 n = m.vertices[m.indices[3 * f]].normal;
        // Exactly one component of magnitude 1 is expected; for a unit normal that means it lies
        // along an axis.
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
            // The file has eight coordinate pairs for 24 vertices, so the three copies of this
            // corner must all carry the pair of the one file vertex, (0.75, 0.25).
            EXPECT_EQ(v.u, 0.75f);
            EXPECT_EQ(v.v, 0.25f);
        }
}

TEST(XFile, EncodingsAndFloatSizesGiveTheSameMesh) {
    const Bytes text = readFixture("cube.x");
    const MeshData want = parseXFile(text);
    std::string text64(text.begin(), text.end());
    // The header takes exactly the first 16 bytes, so the rest of the file stays as it was. In
    // text, the declared float size must not change how digits are read.
    text64.replace(0, 16, "xof 0303txt 0064");

    expectSameMesh(parseXFile(binaryCube(false)), want);
    expectSameMesh(parseXFile(binaryCube(true)), want);
    expectSameMesh(parseText(text64), want);
}

// The default of 32768 is the most an MSZIP block may hold once inflated; smaller values force
// more blocks and more references across them.
Bytes compress(const Bytes& plain, const char* format, std::size_t block = 32768) {
    return testing::mszipBytes(plain, format, block);
}

TEST(XFile, CompressedFilesGiveTheMeshOfTheirUncompressedBytes) {
    const Bytes text = readFixture("cube.x");
    const Bytes binary = binaryCube(false);
    expectSameMesh(parseXFile(compress(text, "tzip")), parseXFile(text));
    expectSameMesh(parseXFile(compress(binary, "bzip")), parseXFile(binary));
    // Small blocks, so each refers back into the one before it.
    expectSameMesh(parseXFile(compress(text, "tzip", 100)), parseXFile(text));

    // The damage below is done at fixed offsets: the declared size at 16 to 19, the first block's
    // two lengths at 20 and 22, its signature at 24 and its deflate data from 26. The check on the
    // length keeps those offsets inside the buffer.
    const Bytes good = compress(text, "tzip", 300);
    ASSERT_GT(good.size(), 100u);
    auto refused = [](const char* name, Bytes b, const char* reason) {
        try {
            parseXFile(b);
            ADD_FAILURE() << name << " parsed";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrInvalidData) << name;
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos)
                << name << ": " << e.what();
        }
    };
    Bytes huge = good;
    // Offset 19 is the top byte of the little-endian size, so this alone lifts it to at least
    // 0x7F000000.
    huge[19] = 0x7F; // about 2 GB, refused before anything is inflated
    refused("a size beyond the file limit", huge, "more than the");
    Bytes small = good;
    // The low two bytes become 200, against a first block of 300.
    small[16] = 200, small[17] = 0; // less than the first block holds
    refused("blocks past the declared size", small, "past the declared size");
    Bytes noSignature = good;
    noSignature[24] = 'X';
    refused("a block without its signature", noSignature, "CK");
    Bytes corrupt = good;
    // Starts behind the signature, so the block is still recognised and the failure has to come
    // from inflating it.
    for (std::size_t i = 26; i < 40; ++i)
        corrupt[i] ^= 0x5A;
    refused("corrupt deflate data", corrupt, "compressed block");
    Bytes longer = good;
    // Lowers the low byte of the block's own inflated length: for 300 it goes from 0x2C to 0x2B,
    // which reads as 299.
    longer[20] = static_cast<uint8_t>(longer[20] - 1); // one byte fewer than the block holds
    refused("a block that inflates past its size", longer, "size it declares");

    for (std::size_t n = 0; n < good.size(); ++n) {
        const int32_t got = failureOf(std::span(good).first(n));
        // Either outcome is accepted for a cut; what this rules out is a different error number or
        // an exception that failureOf does not catch.
        EXPECT_TRUE(got == 0 || got == hrInvalidData) << "cut at " << n;
    }
}

TEST(XFile, SpellingsOfExportersInTheWildRead) {
    // The mesh is left open here, and the string with the normals closes both blocks. The cases
    // can therefore put other text in between or replace the normals.
    const std::string tri = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n";
    const std::string normals = " MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } }";
    const MeshData want = parseText("xof 0302txt 0032\n" + tri + normals);
    // The failed normal is the second of two and no face uses it, so the mesh must equal the
    // reference. The numbers too small for a double stand for components that are 0 in the
    // reference, so reading them as 0 gives the same normal.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBFxof 0302txt 0032\n" + tri + normals},
        {"a material name beginning with a digit",
         "xof 0302txt 0032\nMaterial 01_-_Default { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n" + tri +
             normals},
        {"a mesh name beginning with a digit, a sign or a point",
         "xof 0302txt 0032\nFrame 3ds_root { Frame -x.1 { Mesh 2Box" + tri.substr(4) + normals +
             " } }"},
        {"a failed normal", "xof 0302txt 0032\n" + tri +
                                " MeshNormals { 2; 0;0;1;, -1.#IND00;1.#QNAN0;-1.#INF00;; 1; "
                                "3;0,0,0;; } }"},
        {"comments straight after numbers",
         "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
         " MeshNormals { 1; 0;0;1//a comment\n;; 1; 3;0,0,0#another\n;; } }"},
        {"a number too small for a double",
         "xof 0302txt 0032\n" + tri + " MeshNormals { 1; 1e-999;-0.0001e-400;1;; 1; 3;0,0,0;; } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameMesh(parseText(c.text), want);
    }
    // Where a failed value lands, it reads as 0.
    const MeshData m = parseText("xof 0302txt 0032\n" + tri +
                                 " MeshNormals { 1; -1.#IND00;1.#INF00;1;; 1; 3;0,0,0;; } }");
    // The first two components are failed values and the third is a plain 1, hence (0, 0, 1).
    EXPECT_EQ(m.vertices[0].normal, (Vector3{0, 0, 1}));
    // The tolerance is narrow: a trailing letter, an unknown word after the '#' or a missing "1."
    // is refused. So is 1e999, although the equally extreme 1e-999 reads as 0.
    for (const char* bad : {"1.#IND00x", "1.#BAD00", "#IND00", "1e999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(failureOf(bytesOf("xof 0302txt 0032\nMesh { 3; " + std::string(bad) +
                                    ";0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }")),
                  hrInvalidData);
    }
}

TEST(XFile, MaterialsKeepTheirColoursAndTextureFilesByNameOrInPlace) {
    const MeshData cube = parseXFile(readFixture("cube.x"));
    ASSERT_EQ(cube.materials.size(), 2u);
    EXPECT_EQ(cube.materials[0].diffuse, (ColorValue{1, 0, 0, 1}));
    EXPECT_EQ(cube.materials[0].power, 10.0f);
    EXPECT_EQ(cube.materials[0].texture, kNoTexture);
    ASSERT_EQ(cube.textures, (std::vector<std::string>{"blue.bmp"}));
    // A material holds an index into the mesh's texture list, and kNoTexture where it names no
    // file.
    EXPECT_EQ(cube.materials[1].texture, 0u);
    expectSameMesh(parseXFile(binaryCube(false)), cube);
    EXPECT_EQ(parseXFile(binaryCube(false)).materials, cube.materials);

    // The first mesh declares four materials but supplies three: a reference, a reference to a
    // name that is not defined, and one in place. The second mesh supplies its single one, so the
    // slots are 0 to 3 and then 4.
    const MeshData m = parseText(
        "xof 0302txt 0032\n"
        "Material Shared { 0.5;0.25;1;0.75;; 8; 1;1;1;; 0;0.5;0;; TextureFilename { \"a.png\"; } "
        "}\n"
        "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,1;;\n"
        "  MeshMaterialList { 4; 2; 0, 1;; { Shared } { Missing }\n"
        "    Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"a.png\"; } } } }\n"
        "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
        "  MeshMaterialList { 1; 1; 0;; Material { 0;0;0;1;; 0; 0;0;0;; 0;0;0;;\n"
        "    TextureFilename { \"..\\\\maps\\\\b.png\"; } } } }\n");
    ASSERT_EQ(m.numMaterials, 5u);
    ASSERT_EQ(m.materials.size(), 5u);
    EXPECT_EQ(m.materials[0].diffuse, (ColorValue{0.5f, 0.25f, 1, 0.75f}));
    EXPECT_EQ(m.materials[0].power, 8.0f);
    // The file gives three numbers for specular and emissive colour; the fourth component is
    // filled in as 1.
    EXPECT_EQ(m.materials[0].specular, (ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(m.materials[0].emissive, (ColorValue{0, 0.5f, 0, 1}));
    EXPECT_EQ(m.materials[1], MeshMaterial{}); // a name the file does not give: white
    EXPECT_EQ(m.materials[2].texture, m.materials[0].texture); // one file, named once
    EXPECT_EQ(m.materials[3], MeshMaterial{});                 // declared, not given
    // Each list entry holds two backslashes in a row, just as the file text does: the reader keeps
    // the characters and does not treat a backslash as an escape.
    EXPECT_EQ(m.textures, (std::vector<std::string>{"a.png", "..\\\\maps\\\\b.png"}));
    EXPECT_EQ(m.materials[4].texture, 1u);
    // The second mesh's own index is 0; the four slots declared by the first mesh move it to 4.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 1, 4}));
}

TEST(XFile, MeshesBeyondWhatAMeshMayCostAreRefusedBeforeTheyAreMade) {
    auto reasonOfText = [](const std::string& text) { return reasonOf(bytesOf(text)); };
    // A polygon of n corners makes n - 2 triangles, so corner counts here are the triangle count
    // plus 2. Each corner repeats index 0, which costs two bytes of text and keeps the file small
    // for the triangles it asks for.
    auto polygon = [](uint32_t corners) {
        std::string m = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; " + std::to_string(corners) + ";";
        m.reserve(m.size() + 2 * std::size_t{corners} + 8);
        // Stops one short because the last index needs the closing separators instead of a comma.
        for (uint32_t i = 0; i + 1 < corners; ++i)
            m += "0,";
        return m + "0;; }\n";
    };
    // One polygon of a triangle more than a mesh may have, in a file far below the file limit;
    // then the same over three meshes.
    EXPECT_NE(reasonOfText("xof 0302txt 0032\n" + polygon(kMaxMeshTriangles + 3))
                  .find("triangles a mesh may have"),
              std::string::npos);
    // Each polygon gives a third of the limit, rounded down, plus one triangle. One alone is
    // accepted, and three exceed the limit whatever the remainder of the division, so the bound
    // has to count across meshes.
    const std::string third = polygon(kMaxMeshTriangles / 3 + 3);
    EXPECT_NE(reasonOfText("xof 0302txt 0032\n" + third + third + third)
                  .find("triangles a mesh may have"),
              std::string::npos);
    // The corner count that gives exactly the permitted number of triangles, which shows that the
    // limit itself is still allowed.
    EXPECT_EQ(reasonOfText("xof 0302txt 0032\n" + polygon(kMaxMeshTriangles + 2)), "parsed");
    // Frames and materials, each a few bytes of the file and many more of memory.
    std::string frames = "xof 0302txt 0032\n", materials = frames;
    // The comparison includes the end, so this writes 65537 frames, one more than 1 << 16.
    for (int i = 0; i <= 1 << 16; ++i)
        frames += "Frame{}";
    // Inclusive again, one material more than the limit; they stand at the top level, so they
    // count without a mesh that uses them.
    for (uint32_t i = 0; i <= kMaxMeshMaterials; ++i)
        materials += "Material{1;1;1;1;;0;0;0;0;;0;0;0;;}";
    EXPECT_NE(reasonOfText(frames).find("frames a file may have"), std::string::npos);
    EXPECT_NE(reasonOfText(materials).find("materials a file may have"), std::string::npos);
    // A vertex count above the bound, refused before the vertices are read.
    std::string vertices = "xof 0302txt 0032\nMesh { " + std::to_string(kMaxMeshVertices + 1) +
                           "; " + std::string(8 * std::size_t{kMaxMeshVertices}, ' ') + "}";
    // The eight spaces for each permitted vertex make the file long, so that the refusal comes
    // from the vertex bound and not from a count that the remaining bytes could not hold.
    EXPECT_NE(reasonOfText(vertices).find("vertices a mesh may have"), std::string::npos);
}

TEST(XFile, LoadReadsTheFileAndReportsAMissingOne) {
    expectSameMesh(loadXFile(std::string(KELPA_SOURCE_DIR) + "/tests/data/cube.x"),
                   parseXFile(readFixture("cube.x")));
    try {
        loadXFile(std::string(KELPA_SOURCE_DIR) + "/tests/data/no-such-file.x");
        FAIL() << "a missing file loaded";
    } catch (const RuntimeError& e) {
        // A file that cannot be read is told apart from one with bad contents, which reports
        // hrInvalidData.
        EXPECT_EQ(e.number(), hrFail);
    }
}

TEST(XFile, PolygonsBecomeTriangleFans) {
    const MeshData m = parseText("xof 0302txt 0032\n"
                                 "Mesh { 5; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;;\n"
                                 "  2; 5;0,1,2,3,4;, 3;4,3,2;; }");
    EXPECT_EQ(m.vertices.size(), 5u);
    // The five corners fan out from the first: (0,1,2), (0,2,3), (0,3,4). The second polygon is
    // already a triangle and keeps its corner order.
    EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 4, 3, 2}));
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(m.numMaterials, 0u); // no material list declares none
    // Without a normals block the normals stay zero; they are not computed from the faces. The
    // colour falls back to opaque white.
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
    // The normal faces list 1, 0, 0, so corner 0 takes the second normal and corners 1 and 2 share
    // the first.
    EXPECT_EQ(m.vertices[0].normal, (Vector3{0, 1, 0}));
    EXPECT_EQ(m.vertices[1].normal, (Vector3{0, 0, 1}));
    // An unused vertex stays in the list, which keeps the vertex numbers of the file valid, but it
    // gets no normal.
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
    // Vectors are rows and the inner frame applies first: (1,0,0) turns to (0,1,0), then the outer
    // translation gives (10,1,0). The opposite order would turn the translation as well and give
    // (0,11,0).
    expectNear(m.vertices[0].position, {10, 1, 0});
    expectNear(m.vertices[1].position, {9, 0, 0});
    expectNear(m.vertices[2].position, {10, 0, 1});
    // The normal takes the turn but not the translation.
    expectNear(m.vertices[0].normal, {0, 1, 0});
    // The second mesh belongs to the outer frame alone, so its x of 1 is just moved by 10.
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
    // Scaling the normal like a position would give (1.414, 0.707) and a product of about 2.12.
    // Dividing x by the scale instead gives (0.354, 0.707), or (0.447, 0.894) at unit length, and
    // the product is 0.
    EXPECT_NEAR(2 * n.x - n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-6f);
    // The two checks above would also accept the opposite direction; this one pins the side the
    // normal points to.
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
    // The list has entries for two of the four faces, 0 and 3, and the 3 is carried on to the
    // remaining faces.
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 3, 3, 3}));
    EXPECT_EQ(m.numMaterials, 4u);
    // Colours are packed as alpha, red, green, blue with rounding: 0.5 * 255 = 127.5 becomes 0x80.
    EXPECT_EQ(m.vertices[0].diffuse, 0xFFFF8000u);
    // The colour block names vertices 0 and 2, so vertex 1 keeps the default white.
    EXPECT_EQ(m.vertices[1].diffuse, 0xFFFFFFFFu);
    // An alpha of 0.25 is 63.75 of 255, which rounds to 64, or 0x40.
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
    // The lone carriage return is the demanding case: were it not a line end, the first comment
    // would swallow the rest of the text and no mesh would be found.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string text = body;
        // Each pass replaces one '@' until none is found; the loop ends because the line ends put
        // in hold no '@' themselves.
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, end);
        SCOPED_TRACE(::testing::PrintToString(std::string(end)));
        EXPECT_EQ(parseText(text).faceCount(), 1u);
    }
}

// A DeclData block stores floats as the integer value of their bits, so the tests need those bits:
// -1.0f is written as 3212836864.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A triangle whose normals, texture coordinates and colours are only in a DeclData block, as
// newer exporters write it: NORMAL FLOAT3, TEXCOORD FLOAT2, COLOR D3DCOLOR.
std::string declTriangle(const std::string& elements, const std::string& data) {
    // The block is placed inside the mesh, behind its faces, and both arguments must bring their
    // own counts and closing separators.
    return "xof 0303txt 0032\n"
           "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
           "  DeclData { " +
           elements + data + " } }";
}

std::string declData() {
    // Three vertices of six DWORDs: three for the normal, two for the texture coordinates and one
    // for the colour.
    std::string d = "18; ";
    for (int v = 0; v < 3; ++v) {
        for (float f : {0.0f, 0.0f, -1.0f, 0.25f * v, 0.5f})
            d += std::to_string(bitsOf(f)) + ",";
        // The colour varies with the vertex, so values assigned to the wrong vertex show up. The
        // very last number ends the list with a semicolon.
        d += std::to_string(0xFF102030u + v) + (v == 2 ? ";" : ",");
    }
    return d;
}
// A count, then four numbers for each element: type, method, usage and usage index. "2;0;3;0" is
// thus a FLOAT3 that holds normal 0.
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
    // The element count and the twelve numbers share one integer list while the 18 has its own;
    // the reader must take integers across list borders.
    w.name("DeclData").open().ints({3, 2, 0, 3, 0, 1, 0, 5, 0, 4, 0, 10, 0}).ints({18});
    w.ints(data).close().close();
    expectSameMesh(parseXFile(w.out), m);
}

TEST(XFile, DeclDataElementsTheDeviceDoesNotDrawWithAreSkippedBySize) {
    const MeshData want = parseText(declTriangle(kDeclElements, declData()));
    // Each element goes in before, between and after the drawn ones, with its DWORDs.
    const struct {
        const char* name;
        std::string element;
        // How many DWORDs the element's type takes for one vertex, which is what the reader must
        // step over.
        int dwords;
    } unused[] = {
        {"a tangent", "2;0;6;0;", 3},
        {"a binormal", "2;0;7;0;", 3},
        {"a second texture coordinate set", "1;0;5;1;", 2},
        {"blend weights", "3;0;1;0;", 4},
        {"blend indices", "5;0;2;0;", 1},
        {"a point size", "0;0;4;0;", 1},
        {"a normal packed as DEC3N", "14;0;3;0;", 1},
        {"half floats", "16;0;5;2;", 2},
        {"a colour with a tessellation method", "4;1;10;0;", 1},
        {"a second colour", "4;0;10;1;", 1},
    };
    for (const auto& u : unused)
        for (int at = 0; at <= 3; ++at) {
            SCOPED_TRACE(std::string(u.name) + " at " + std::to_string(at));
            // Normal, texcoord, colour: 3, 2 and 1 DWORDs.
            const char* drawn[] = {"2;0;3;0;", "1;0;5;0;", "4;0;10;0;"};
            std::string elements = "4; ";
            // The index d moves on just when a drawn element is taken. With at = 1 the order is
            // normal, unused element, texture coordinates, colour.
            for (int e = 0, d = 0; e < 4; ++e)
                elements += (e == at ? u.element : drawn[d++]) + std::string(e == 3 ? ";" : ",");
            // Six drawn DWORDs and the unused ones for each of three vertices: a tangent gives 3 *
            // 9 = 27.
            std::string data = std::to_string(3 * (6 + u.dwords)) + "; ";
            for (int v = 0; v < 3; ++v) {
                std::vector<uint32_t> words;
                for (float f : {0.0f, 0.0f, -1.0f})
                    words.push_back(bitsOf(f));
                for (float f : {0.25f * v, 0.5f})
                    words.push_back(bitsOf(f));
                words.push_back(0xFF102030u + v);
                // The DWORD offsets that match the four places in the element list: before the
                // normal, after its 3, after the 2 texture coordinates and after the colour.
                const std::size_t where[] = {0, 3, 5, 6};
                // A recognisable filler: a skip of the wrong length would pull it into a normal,
                // coordinate or colour, or shift the values that follow, and the comparison would
                // fail.
                words.insert(words.begin() + where[at], u.dwords, 0xDEADBEEFu);
                for (std::size_t w = 0; w < words.size(); ++w)
                    data +=
                        std::to_string(words[w]) + (v == 2 && w + 1 == words.size() ? ";" : ",");
            }
            expectSameMesh(parseText(declTriangle(elements, data)), want);
        }
}

TEST(XFile, MalformedDeclDataIsRefusedWithTheReason) {
    // The right length for one single-DWORD element over three vertices, so the cases that use it
    // are refused for the element and not for the data.
    const std::string data3 = "3; 0,0,0;"; // one DWORD a vertex
    // The counts are per mesh: one colour for three vertices needs 3 DWORDs, a skipped tangent
    // needs 9. The last case stores the bit pattern of a float NaN, which is an ordinary integer
    // until it is read as a float.
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"an unknown type", declTriangle("1; 17;0;3;0;;", data3), "unknown type 17"},
        {"an unknown usage", declTriangle("1; 4;0;14;0;;", data3), "unknown usage 14"},
        {"an unknown method", declTriangle("1; 4;7;10;0;;", data3), "unknown method 7"},
        {"colours given twice", declTriangle("2; 4;0;10;0;, 4;0;10;0;;", "6; 0,0,0,0,0,0;"),
         "COLOR0 given twice"},
        {"data too short for the vertices", declTriangle("1; 4;0;10;0;;", "2; 0,0;"),
         "holds 2 DWORDs where its elements need 3"},
        {"data too short for a skipped element",
         declTriangle("1; 2;0;6;0;;", "8; 0,0,0,0,0,0,0,0;"),
         "holds 8 DWORDs where its elements need 9"},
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

// Closes as many braces as it opens, so the depth is what the input is refused for and not a
// missing end.
std::string nested(const std::string& open, int levels) {
    std::string s = "xof 0302txt 0032\n";
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += "}";
    return s;
}

// The binary counterpart of nested(), for the frames of the token stream.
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
    // A triangle's fields without "Mesh {" around them, so a case can add a faulty child or leave
    // off the closing brace.
    const std::string tri = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";
    std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty file", {}},
        {"header cut short", bytesOf("xof 0302txt 003")},
        {"not an x file", bytesOf("xyz 0302txt 0032\n")},
        {"unknown format", bytesOf("xof 0302abc 0032\n")},
        {"bad float size", bytesOf("xof 0302txt 0016\n")},
        {"compressed text of no size", bytesOf("xof 0302tzip0032" + std::string(32, '\0'))},
        {"compressed binary of no size", bytesOf("xof 0302bzip0032" + std::string(32, '\0'))},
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

    // Lets a case write its tokens into a fresh writer and then adds the result to the list under
    // its label.
    auto binary = [&](const std::string& label, auto build) {
        BinaryWriter w;
        build(w);
        cases.emplace_back(label, w.out);
    };
    // Written token by token because ints() records the true length; here the list claims
    // 0x40000000 values and holds one.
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
    // Token ids take two bytes, and this leaves the first byte of one at the end of the file.
    binary("binary token cut in half", [](BinaryWriter& w) { w.out.push_back(1); });
    binary("binary float where an index belongs", [](BinaryWriter& w) {
        w.name("Mesh").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
        // The index list is broken off for a float token, although the value 1 would be a valid
        // index as an integer.
        w.ints({1, 3, 0}).floats({1}).ints({2}).close();
    });
    binary("binary vertex count beyond data", [](BinaryWriter& w) {
        w.name("Mesh").open().ints({0x7FFFFFFF}).floats({0, 0, 0}).close();
    });
    // NaN bits in a binary vertex are refused, in contrast to the failed-value spellings in text,
    // which read as 0.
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
        // Establishes that the complete bytes are valid, so that a failure below is due to the
        // cut.
        ASSERT_EQ(failureOf(whole), 0);
        // A cut may still parse, for instance when it removes nothing but what follows the last
        // needed brace.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const int32_t got = failureOf(std::span(whole).first(n));
            EXPECT_TRUE(got == 0 || got == hrInvalidData) << "cut at " << n;
        }
    }
}

// Hands out at most `step` bytes a read, as a pipe or a slow disk may.
class TrickleSource final : public xfile::Source {
  public:
    TrickleSource(std::span<const uint8_t> bytes, std::size_t step) : bytes_(bytes), step_(step) {}
    std::size_t read(uint8_t* to, std::size_t n) override {
        // The request, the step and the rest of the input each limit a read. With a step of at
        // least 1, a result of 0 for a non-empty request means the end of the input.
        n = std::min({n, step_, bytes_.size()});
        // An empty span may hold a null pointer, which memcpy must not be given even for a length
        // of 0.
        if (n > 0) std::memcpy(to, bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return n;
    }

  private:
    // The part not handed out yet. It is a view, so the bytes behind it must outlive the source.
    std::span<const uint8_t> bytes_;
    std::size_t step_;
};

// What a parse through a buffer of `buffer` bytes, fed `step` bytes a read, gives: the mesh, or
// the reason it is refused.
struct Outcome {
    // Set just after parseFrom has returned, so a refusal leaves it false with an empty mesh and
    // fills in the number and reason instead.
    bool parsed = false;
    MeshData mesh;
    int32_t number = 0;
    std::string reason;
};
Outcome parseThrough(std::span<const uint8_t> bytes, std::size_t buffer, std::size_t step) {
    Outcome o;
    try {
        TrickleSource source(bytes, step);
        // The total size is passed beside the source, because a source can say no more than how
        // much each read delivered.
        o.mesh = xfile::parseFrom(source, bytes.size(), buffer);
        o.parsed = true;
    } catch (const RuntimeError& e) {
        o.number = e.number();
        o.reason = e.what();
    }
    return o;
}

// A file whose tokens are of every kind and length, in text: comments of each kind, a GUID with
// spaces inside, the failed-value spellings, a name and a texture file longer than the buffer.
std::string everyTokenText() {
    // Longer than the largest buffer of 65536 used below, so the name cannot fit into any of them
    // and has to be gathered over several refills; the same holds for the 70000 letters of the
    // texture file.
    const std::string longName(100000, 'n');
    const std::string longFile = std::string(70000, 'f') + ".png";
    return "xof 0303txt 0032 // a comment to the line end\r\n"
           "template Note { < 01234567-89ab-cdef-0123-456789abcdef > STRING text; [...] }\n"
           "Note { \"a string, with ; and { inside\"; }\n"
           "Material " +
           longName + " { 1.0;0.5;0.25;1.000000;; 8; 1;1;1;; 0;0;0;; TextureFilename { \"" +
           longFile +
           "\"; } }\n"
           "Frame 3ds_root { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0.5,-2,1e-999,1;; "
           "}\n"
           "Mesh 01_-_Box { 4;  0.0;0.0;0.0;, 1.0e0;0;0;, +1;1;-0.0;, -1.#IND00;1.#QNAN0;0;;\n"
           "  2; 3;0,1,2;, 3;0,2,3;; # faces\n"
           "  MeshNormals { 2; 0;0;1;, 0;1;0;; 2; 3;0,0,0;, 3;1,1,1;; }\n"
           "  MeshTextureCoords { 4; 0;0;, 1;0;, 1;1;, 0;1;; }\n"
           "  MeshMaterialList { 2; 2; 0,1;; { " +
           longName + " } Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; } } } }\n";
}

TEST(XFile, EveryBufferSizeAndReadSizeGivesTheSameMesh) {
    const Bytes text = bytesOf(everyTokenText());
    const Bytes cube = readFixture("cube.x");
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"text of every kind of token", text},
        {"the text cube", cube},
        {"the binary cube", binaryCube(false)},
        {"the binary cube in doubles", binaryCube(true)},
        // Blocks of a few bytes end inside tokens, blocks of 32 KB inside the long names.
        {"compressed text in blocks of 7 bytes", compress(text, "tzip", 7)},
        {"compressed text in blocks of 32 KB", compress(text, "tzip")},
        {"compressed binary in blocks of 1 byte", compress(binaryCube(false), "bzip", 1)},
        {"compressed binary in blocks of 100 bytes", compress(binaryCube(true), "bzip", 100)},
    };
    for (const auto& f : files) {
        const MeshData want = parseXFile(f.bytes);
        // From one byte, where each token and each lookahead is split, up to more than the cube
        // files would need at once. The smallest sizes make the refill logic run at every
        // position.
        for (const std::size_t buffer : {1, 2, 3, 5, 8, 17, 64, 1000, 65536})
            for (const std::size_t step : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
                SCOPED_TRACE(std::string(f.name) + ", a buffer of " + std::to_string(buffer) +
                             ", reads of " + std::to_string(step));
                const Outcome got = parseThrough(f.bytes, buffer, step);
                ASSERT_TRUE(got.parsed) << got.reason;
                expectSameMesh(got.mesh, want);
                EXPECT_EQ(got.mesh.materials, want.materials);
                EXPECT_EQ(got.mesh.textures, want.textures);
            }
    }
    // The loop shows just that the results agree with each other; these checks compare them with
    // values written out here, so a shared mistake would be noticed.
    const MeshData m = parseXFile(text);
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].diffuse, (ColorValue{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(m.textures, (std::vector<std::string>{std::string(70000, 'f') + ".png"}));
}

TEST(XFile, RefusalsAndCutsDoNotDependOnTheBuffer) {
    std::vector<std::pair<std::string, Bytes>> cases = badInputs();
    const Bytes text = bytesOf(everyTokenText());
    const Bytes packed = compress(text, "tzip", 300);
    // The cuts fall inside the opening comment, inside the long material name and in front of the
    // last material's body.
    for (const std::size_t cut : {std::size_t{20}, std::size_t{70000}, text.size() - 40})
        cases.emplace_back("text cut at " + std::to_string(cut),
                           Bytes(text.begin(), text.begin() + static_cast<long>(cut)));
    // Cuts within the first block, around the middle and one byte before the end.
    for (const std::size_t cut : {std::size_t{30}, packed.size() / 2, packed.size() - 1})
        cases.emplace_back("compressed text cut at " + std::to_string(cut),
                           Bytes(packed.begin(), packed.begin() + static_cast<long>(cut)));
    for (const auto& [label, bytes] : cases) {
        // The reference outcome, with the default buffer and unlimited reads. The small buffers
        // must then give the same message word for word, so a reason may not depend on where a
        // refill happened.
        const Outcome want = parseThrough(bytes, xfile::kDefaultBufferBytes, SIZE_MAX);
        ASSERT_FALSE(want.parsed) << label;
        EXPECT_EQ(want.number, hrInvalidData) << label;
        for (const std::size_t buffer : {1, 4, 9})
            EXPECT_EQ(parseThrough(bytes, buffer, 2).reason, want.reason)
                << label << ", a buffer of " << buffer;
    }
}

// An object the reader does not know is skipped by its bytes; a brace closes it only where a
// token would be one. Each body is followed by a triangle that parses only if the skip ends at
// the right brace, through buffers small enough to cut every token and lookahead.
TEST(XFile, SkippedObjectsEndAtTheirOwnBraceWhateverTheyHold) {
    const std::string h = "xof 0302txt 0032\n";
    const std::string tri = "\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    struct Case {
        const char* body;    // after "Note {"
        const char* refusal; // empty when the triangle parses
    };
    // In the last case three braces are open and one is closed. The triangle's own braces balance,
    // so the skip runs through it to the end of the file.
    const Case cases[] = {
        {"}", ""},
        {"\"}\" \"{\" }", ""},
        {"# } a comment\n }", ""},
        {"// } a comment\r }", ""},
        {"1#}\n }", ""},      // a '#' after a number starts a comment
        {"-2.5// }\n }", ""}, // and so does "//"
        {"1.#IND00 }", ""},   // but "1.#" is a failed value, not a comment
        {"a#b }", ""},        // inside a name '#' and "//" are the name's own
        {"a//b } ", ""},
        {"x/ } ", ""},
        {".5#}\n}", ""},
        {". } ", ""},
        {"01_-_x#} ", ""},
        {"<01234567-89ab-cdef-0123-456789abcdef> [...] (); { { } } }", ""},
        {"\"unterminated }", "unterminated string"},
        {"{ { }", "unexpected end of file"},
    };
    for (const Case& c : cases) {
        const Bytes file = bytesOf(h + "Note { a " + c.body + tri);
        for (const std::size_t buffer : {1, 2, 3, 5, 64}) {
            SCOPED_TRACE(std::string(c.body) + " through " + std::to_string(buffer) + " bytes");
            const Outcome o = parseThrough(file, buffer, 1);
            // An empty refusal string means that the skip must stop in front of the triangle,
            // whose single face then proves it.
            if (*c.refusal == 0) {
                ASSERT_TRUE(o.parsed) << o.reason;
                EXPECT_EQ(o.mesh.faceCount(), 1u);
            } else {
                EXPECT_FALSE(o.parsed);
                EXPECT_NE(o.reason.find(c.refusal), std::string::npos) << o.reason;
            }
        }
    }
    // None of the 70 braces is closed, so without a depth limit the reason would be the end of the
    // file.
    const Outcome deep = parseThrough(bytesOf(h + "Note { a " + std::string(70, '{')), 4096, 4096);
    EXPECT_NE(deep.reason.find("nested too deeply"), std::string::npos) << deep.reason;
}

// Objects cost their reading however little they make, so a file holds only so many.
TEST(XFile, AFileOfMoreObjectsThanAnyModelHasIsRefused) {
    const std::string tri = "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    // The first part is written once and the second repeated. The kinds are an unknown object, a
    // mesh with nothing in it and a reference inside a frame, so each of these has to count as an
    // object.
    const std::pair<const char*, const char*> kinds[] = {
        {"", "F{}"}, {"", "Mesh{0;0;}"}, {"Frame{", "{a}"}};
    for (const auto& [head, object] : kinds) {
        SCOPED_TRACE(object);
        std::string file = tri + head;
        // The inclusive end gives 4194305 copies, one more than the limit. The frame of the third
        // kind is not closed, so the count must be refused before the end of the file is reached.
        for (std::size_t i = 0; i <= std::size_t{1} << 22; ++i)
            file += object;
        const std::string reason = reasonOf(bytesOf(file));
        EXPECT_NE(reason.find("4194304 objects"), std::string::npos) << reason;
    }
}

TEST(XFile, TokensAndCompressedDataBeyondTheirBoundsAreRefusedWithTheReason) {
    const std::string h = "xof 0302txt 0032\n";
    const std::string tri = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    const std::string tooLong(xfile::kMaxTokenBytes + 1, 'a');
    const std::string longest(xfile::kMaxTokenBytes, 'a');
    // A token of exactly the greatest length is accepted, which places the limit between this
    // string and the one that is a byte longer.
    EXPECT_EQ(reasonOf(bytesOf(h + tri + "Note { \"" + longest + "\"; }")), "parsed");
    // A string, a name and a number, each one byte too long: the bound applies to these kinds of
    // token alike.
    for (const std::string& body : {"Note { \"" + tooLong + "\"; }", tooLong + " { }",
                                    std::string(xfile::kMaxTokenBytes + 1, '7') + ";"})
        EXPECT_NE(reasonOf(bytesOf(h + tri + body)).find("longer than the 1048576 bytes"),
                  std::string::npos);
    BinaryWriter w;
    w.name(tooLong);
    EXPECT_NE(reasonOf(w.out).find("longer than the 1048576 bytes"), std::string::npos);
    // More DeclData elements than a vertex may have.
    std::string elements = "65; ";
    // One element more than the 64 allowed. The data claims 195 DWORDs but supplies one, so the
    // element count has to be checked before the data is read.
    for (int i = 0; i < 65; ++i)
        elements += std::string("0;0;1;0;") + (i == 64 ? ";" : ",");
    EXPECT_NE(reasonOf(bytesOf(declTriangle(elements, "195; 0;"))).find("64 elements"),
              std::string::npos);

    // A block after the declared size is reached, and a declared size the blocks fall short of.
    const Bytes plain = bytesOf(h + tri);
    Bytes past = compress(plain, "tzip", 10);
    const Bytes extra = compress(plain, "tzip", 10);
    // Copies the first block: six bytes of lengths and signature from offset 20, then as many
    // bytes as the length at 22 says. Ten plain bytes compress to so few that the low byte of that
    // length is enough.
    past.insert(past.end(), extra.begin() + 20, extra.begin() + 20 + 6 + extra[22]);
    EXPECT_NE(reasonOf(past).find("past the declared size"), std::string::npos);
    Bytes shortOf = compress(plain, "tzip", 10);
    // Raises the declared size by one, while the blocks still hold the old number of bytes.
    shortOf[16] = static_cast<uint8_t>(shortOf[16] + 1);
    EXPECT_NE(reasonOf(shortOf).find("where it declares"), std::string::npos);
}

} // namespace
} // namespace kelpa::d3d
