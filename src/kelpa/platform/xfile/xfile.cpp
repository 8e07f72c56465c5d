#include <kelpa/platform/xfile/xfile.hpp>

#include <kelpa/common/portable.hpp>
#include <kelpa/platform/os/files.hpp>
#include <kelpa/platform/xfile/xfile_error.hpp>
#include <kelpa/platform/xfile/xfile_lexer.hpp>
#include <kelpa/platform/xfile/xfile_mesh.hpp>
#include <kelpa/platform/xfile/xfile_mszip.hpp>
#include <kelpa/platform/xfile/xfile_source.hpp>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelpa::d3d {

namespace {

using xfile::bad;
using xfile::Lexer;
using xfile::RawMesh;
using xfile::Tok;
using xfile::Token;

// Braces nest at most this deep; a frame hierarchy deeper than that is not a model.
constexpr int kMaxDepth = 64;
constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
// Frames a file may have: far beyond any skeleton, and a few megabytes of matrices.
constexpr std::size_t kMaxFrames = std::size_t{1} << 16;
// Far more objects than any model has; as many empty ones cost a few hundred milliseconds.
constexpr uint64_t kMaxObjects = uint64_t{1} << 22;
// Elements of a vertex declaration, as many as a vertex may have.
constexpr uint32_t kMaxDeclElements = 64;
// Names kept while reading (of materials given by name, and of texture files), in all.
constexpr std::size_t kMaxKeptNameBytes = std::size_t{16} << 20;
// Elements reserved at first for what a count claims: the rest grows as the data arrives, so a
// count that the file does not back costs about what was read.
constexpr std::size_t kFirstReserve = std::size_t{1} << 16;

template <class T> void reserveClaimed(std::vector<T>& v, std::size_t claimed) {
    v.reserve(std::min(claimed, kFirstReserve));
}

Color packColor(float r, float g, float b, float a) {
    auto byte = [](float c) {
        const float clamped = c < 0 ? 0.0f : (c > 1 ? 1.0f : c);
        return static_cast<int32_t>(std::lround(clamped * 255.0f));
    };
    return colorArgb(byte(a), byte(r), byte(g), byte(b));
}

class Parser {
  public:
    Parser(std::span<const uint8_t> header, xfile::Source& body, uint64_t bodySize,
           std::size_t bufferBytes)
        : lex_(header, body, bodySize, bufferBytes) {}
    MeshData run();

  private:
    struct Frame {
        uint32_t parent;
        Matrix local;
    };
    struct Placed {
        uint32_t frame;
        std::size_t first, count;
    };

    void countObject();
    int64_t readInteger();
    uint32_t readDword();
    uint32_t readCount(uint64_t valuesPerItem);
    uint32_t readIndex(uint32_t limit, const char* what);
    float readFloat();
    Vector3 readVector();
    void enter(int depth);
    void skipReference();
    std::string readReference();
    void keepName(std::size_t bytes);
    std::string_view readString();
    MeshMaterial readMaterial(int depth);
    void namedMaterial(int depth);
    void addVertices(uint64_t n);
    void addTriangles(uint64_t n);
    const Token& member();
    void finish(int depth);
    void skipObject(int depth);

    void parseFrame(uint32_t parent, int depth);
    void parseMesh(uint32_t frame, int depth);
    void readNormals(RawMesh& mesh, int depth);
    void readTextureCoords(RawMesh& mesh, int depth);
    void readVertexColors(RawMesh& mesh, int depth);
    void readDeclData(RawMesh& mesh, int depth);
    void readMaterialList(RawMesh& mesh, int depth);

    Lexer lex_;
    MeshData out_;
    std::vector<Frame> frames_;
    std::vector<Placed> placed_;
    // Materials given by name outside any mesh, for the references of material lists.
    std::unordered_map<std::string, MeshMaterial> named_;
    std::unordered_map<std::string, uint32_t> textureIndex_;
    std::size_t keptNameBytes_ = 0;
    uint64_t vertices_ = 0, triangles_ = 0; // so far, over every mesh
    uint32_t materialsRead_ = 0;            // given in full, anywhere in the file
    uint64_t objects_ = 0;                  // opened so far, references included
};

void Parser::addVertices(uint64_t n) {
    vertices_ += n;
    if (vertices_ > kMaxMeshVertices)
        bad("mesh too large: more than the " + std::to_string(kMaxMeshVertices) +
            " vertices a mesh may have");
}

void Parser::addTriangles(uint64_t n) {
    triangles_ += n;
    if (triangles_ > kMaxMeshTriangles)
        bad("mesh too large: more than the " + std::to_string(kMaxMeshTriangles) +
            " triangles a mesh may have");
}

// Every object costs its reading however little it holds, so a file may have only so many.
void Parser::countObject() {
    if (++objects_ > kMaxObjects)
        bad("more than the " + std::to_string(kMaxObjects) + " objects a file may have");
}

int64_t Parser::readInteger() {
    lex_.skipSeparators();
    const Token& t = lex_.next();
    if (t.kind != Tok::Integer) bad("integer expected");
    return t.integer;
}

uint32_t Parser::readDword() {
    const int64_t v = readInteger();
    if (v < 0 || v > int64_t{UINT32_MAX}) bad("DWORD out of range");
    return static_cast<uint32_t>(v);
}

// A count of items of `valuesPerItem` numbers each must fit in what is left of the file.
uint32_t Parser::readCount(uint64_t valuesPerItem) {
    const int64_t v = readInteger();
    if (v < 0 || v > int64_t{UINT32_MAX}) bad("count out of range");
    if (valuesPerItem && static_cast<uint64_t>(v) > lex_.maxValuesLeft() / valuesPerItem)
        bad("count beyond the end of the data");
    return static_cast<uint32_t>(v);
}

uint32_t Parser::readIndex(uint32_t limit, const char* what) {
    const int64_t v = readInteger();
    if (v < 0 || v >= int64_t{limit}) bad(std::string(what) + " index out of range");
    return static_cast<uint32_t>(v);
}

float Parser::readFloat() {
    lex_.skipSeparators();
    const Token& t = lex_.next();
    if (t.kind != Tok::Float && t.kind != Tok::Integer) bad("number expected");
    if (!(std::fabs(t.real) <= FLT_MAX)) bad("number out of range");
    return static_cast<float>(t.real);
}

Vector3 Parser::readVector() {
    Vector3 v;
    v.x = readFloat();
    v.y = readFloat();
    v.z = readFloat();
    return v;
}

// The rest of an object's head after its identifier: an optional name, the brace, and an
// optional GUID. `depth` is the nesting level of the body being opened.
void Parser::enter(int depth) {
    if (depth > kMaxDepth) bad("objects nested too deeply");
    countObject();
    Tok k = lex_.next().kind;
    if (k == Tok::Name) k = lex_.next().kind;
    if (k == Tok::Guid) k = lex_.next().kind;
    if (k != Tok::OBrace) bad("'{' expected");
    if (lex_.peek().kind == Tok::Guid) lex_.next();
}

// `{ Name }`, `{ <guid> }` or `{ Name <guid> }`, after its opening brace; the name, or none.
std::string Parser::readReference() {
    countObject();
    std::string name;
    const Token& first = lex_.next();
    Tok k = first.kind;
    if (k == Tok::Name) {
        name = first.text;
        k = lex_.next().kind;
    }
    if (k == Tok::Guid) k = lex_.next().kind;
    if (k != Tok::CBrace) bad("bad reference");
    return name;
}

void Parser::skipReference() {
    readReference();
}

std::string_view Parser::readString() {
    lex_.skipSeparators();
    const Token& t = lex_.next();
    if (t.kind != Tok::String) bad("string expected");
    return t.text;
}

// Material: face colour (RGBA), power, specular and emissive colours (RGB), then children, of
// which a texture's file name is read. The name is kept as written, each once per file.
MeshMaterial Parser::readMaterial(int depth) {
    if (++materialsRead_ > kMaxMeshMaterials)
        bad("more than the " + std::to_string(kMaxMeshMaterials) + " materials a file may have");
    MeshMaterial m;
    m.diffuse = {readFloat(), readFloat(), readFloat(), readFloat()};
    m.power = readFloat();
    m.specular = {readFloat(), readFloat(), readFloat(), 1};
    m.emissive = {readFloat(), readFloat(), readFloat(), 1};
    for (;;) {
        const Token& t = member();
        if (t.kind == Tok::CBrace) break;
        if (t.kind == Tok::OBrace) {
            skipReference();
        } else if (t.text == "TextureFilename" || t.text == "TextureFileName") {
            enter(depth + 1);
            std::string file(readString());
            finish(depth + 1);
            if (file.empty()) continue; // no texture, as some exporters write it
            const auto [at, added] =
                textureIndex_.try_emplace(file, static_cast<uint32_t>(out_.textures.size()));
            if (added) {
                keepName(2 * file.size());
                out_.textures.push_back(std::move(file));
            }
            m.texture = at->second;
        } else {
            skipObject(depth + 1);
        }
    }
    return m;
}

// A Material outside a mesh: kept by its name (the first of a name wins), if it has one.
void Parser::namedMaterial(int depth) {
    if (depth > kMaxDepth) bad("objects nested too deeply");
    countObject();
    const Token& first = lex_.next();
    Tok k = first.kind;
    std::string name;
    if (k == Tok::Name) {
        name = first.text;
        k = lex_.next().kind;
    }
    if (k == Tok::Guid) k = lex_.next().kind;
    if (k != Tok::OBrace) bad("'{' expected");
    if (lex_.peek().kind == Tok::Guid) lex_.next();
    const MeshMaterial m = readMaterial(depth);
    if (name.empty()) return;
    const std::size_t size = name.size();
    if (named_.try_emplace(std::move(name), m).second) keepName(size);
}

// Names are the file's own bytes, but not what the mesh is made of: they are bounded in all.
void Parser::keepName(std::size_t bytes) {
    keptNameBytes_ += bytes;
    if (keptNameBytes_ > kMaxKeptNameBytes)
        bad("names of materials and textures longer than the " +
            std::to_string(kMaxKeptNameBytes >> 20) + " MB they may take in all");
}

// The next child of a body: an identifier (Name), a reference (OBrace, consumed) or the
// closing brace (CBrace, consumed). Anything else there is data where none belongs.
const Token& Parser::member() {
    for (;;) {
        lex_.skipSeparators();
        if (lex_.peek().kind != Tok::Guid) break;
        lex_.next();
    }
    const Token& t = lex_.next();
    if (t.kind == Tok::Name || t.kind == Tok::OBrace || t.kind == Tok::CBrace) return t;
    if (t.kind == Tok::End) bad("unexpected end of file");
    bad("unexpected data in object");
}

void Parser::skipObject(int depth) {
    enter(depth);
    lex_.skipBody(depth, kMaxDepth);
}

// Ends a body whose data has been read: children we do not know are skipped.
void Parser::finish(int depth) {
    for (;;) {
        const Token& t = member();
        if (t.kind == Tok::CBrace) return;
        if (t.kind == Tok::OBrace)
            skipReference();
        else
            skipObject(depth + 1);
    }
}

void Parser::parseFrame(uint32_t parent, int depth) {
    enter(depth);
    if (frames_.size() > kMaxFrames)
        bad("more than the " + std::to_string(kMaxFrames) + " frames a file may have");
    const auto self = static_cast<uint32_t>(frames_.size());
    frames_.push_back({parent, matrixIdentity()});
    for (;;) {
        const Token& t = member();
        if (t.kind == Tok::CBrace) return;
        if (t.kind == Tok::OBrace) {
            skipReference();
        } else if (t.text == "FrameTransformMatrix") {
            enter(depth + 1);
            Matrix m;
            for (auto& row : m.m)
                for (float& x : row)
                    x = readFloat();
            frames_[self].local = m;
            finish(depth + 1);
        } else if (t.text == "Frame") {
            parseFrame(self, depth + 1);
        } else if (t.text == "Mesh") {
            parseMesh(self, depth + 1);
        } else if (t.text == "Material") {
            namedMaterial(depth + 1);
        } else {
            skipObject(depth + 1);
        }
    }
}

void Parser::parseMesh(uint32_t frame, int depth) {
    enter(depth);
    RawMesh mesh;
    // Arrays are reserved for what a count claims but filled as the values are read, so a count
    // the data does not back costs no memory.
    const uint32_t nVertices = readCount(3);
    addVertices(nVertices);
    reserveClaimed(mesh.positions, nVertices);
    for (uint32_t i = 0; i < nVertices; ++i)
        mesh.positions.push_back(readVector());
    // A face is its corner count and at least three corners.
    const uint32_t nFaces = readCount(4);
    addTriangles(nFaces); // one at least, each
    reserveClaimed(mesh.faceStart, std::size_t{nFaces} + 1);
    reserveClaimed(mesh.corners, std::size_t{nFaces} * 3);
    mesh.faceStart.push_back(0);
    for (uint32_t f = 0; f < nFaces; ++f) {
        const uint32_t n = readCount(1);
        if (n < 3) bad("face with fewer than three corners");
        addTriangles(n - 3); // a fan of n - 2, one of them counted above
        for (uint32_t c = 0; c < n; ++c)
            mesh.corners.push_back(readIndex(nVertices, "vertex"));
        mesh.faceStart.push_back(static_cast<uint32_t>(mesh.corners.size()));
    }

    for (;;) {
        const Token& t = member();
        if (t.kind == Tok::CBrace) break;
        if (t.kind == Tok::OBrace)
            skipReference();
        else if (t.text == "MeshNormals")
            readNormals(mesh, depth + 1);
        else if (t.text == "MeshTextureCoords")
            readTextureCoords(mesh, depth + 1);
        else if (t.text == "MeshVertexColors")
            readVertexColors(mesh, depth + 1);
        else if (t.text == "MeshMaterialList")
            readMaterialList(mesh, depth + 1);
        else if (t.text == "DeclData")
            readDeclData(mesh, depth + 1);
        else
            skipObject(depth + 1);
    }

    // Subset ids of this mesh follow the materials of the meshes before it.
    const uint32_t offset = out_.numMaterials;
    const std::size_t first = out_.vertices.size();
    const uint32_t nMaterials = mesh.numMaterials;
    std::vector<MeshMaterial> materials = std::move(mesh.materials);
    materials.resize(nMaterials);
    xfile::appendMesh(out_, std::move(mesh), offset, kMaxMeshVertices);
    // Meshes one after another in one frame are placed as one.
    const std::size_t count = out_.vertices.size() - first;
    if (!placed_.empty() && placed_.back().frame == frame &&
        placed_.back().first + placed_.back().count == first)
        placed_.back().count += count;
    else if (count > 0)
        placed_.push_back({frame, first, count});
    out_.materials.insert(out_.materials.end(), materials.begin(), materials.end());
    out_.numMaterials = offset + nMaterials;
}

void Parser::readNormals(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t nNormals = readCount(3);
    // A vertex has one normal: more than a mesh may have vertices could never all be used.
    if (nNormals > kMaxMeshVertices)
        bad("mesh too large: more than the " + std::to_string(kMaxMeshVertices) +
            " normals a mesh may have");
    std::vector<Vector3> normals;
    reserveClaimed(normals, nNormals);
    for (uint32_t i = 0; i < nNormals; ++i)
        normals.push_back(readVector());
    const uint32_t nFaces = readCount(4);
    if (nFaces != mesh.faceCount()) bad("normal faces do not match the mesh's faces");
    std::vector<uint32_t> corners(mesh.corners.size());
    for (uint32_t f = 0; f < nFaces; ++f) {
        const uint32_t n = readCount(1);
        const uint32_t first = mesh.faceStart[f];
        if (n != mesh.faceStart[f + 1] - first) bad("normal face corners do not match");
        for (uint32_t c = 0; c < n; ++c)
            corners[first + c] = readIndex(nNormals, "normal");
    }
    finish(depth);
    mesh.hasNormals = true;
    mesh.normals = std::move(normals);
    mesh.normalCorners = std::move(corners);
}

void Parser::readTextureCoords(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t n = readCount(2);
    if (n != mesh.positions.size()) bad("texture coordinates do not match the vertices");
    std::vector<float> uvs;
    uvs.reserve(2 * std::size_t{n});
    for (std::size_t i = 0; i < 2 * std::size_t{n}; ++i)
        uvs.push_back(readFloat());
    finish(depth);
    mesh.uvs = std::move(uvs);
}

void Parser::readVertexColors(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t n = readCount(5);
    const auto nVertices = static_cast<uint32_t>(mesh.positions.size());
    // Vertices the block leaves out stay white; a block that names none gives no colours.
    std::vector<Color> colors(n ? nVertices : 0, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = readIndex(nVertices, "vertex color");
        const float r = readFloat(), g = readFloat(), b = readFloat(), a = readFloat();
        colors[index] = packColor(r, g, b, a);
    }
    finish(depth);
    mesh.colors = std::move(colors);
}

// DeclData: vertex elements (type, method, usage, usage index), then every vertex's elements
// packed into DWORDs, floats as their bits. The elements the device draws with are read; the
// others (tangents, binormals, blend weights, further texture coordinates...) are skipped by
// their type's size. Only a malformed declaration is refused.
namespace decl {

enum Type : uint32_t { float1, float2, float3, float4, color, lastType = 16 };
enum Usage : uint32_t { position = 0, normal = 3, texcoord = 5, diffuse = 10, lastUsage = 13 };
constexpr uint32_t kLastMethod = 6;
constexpr const char* kUsageNames[lastUsage + 1] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
    "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE"};

// Size in DWORDs of each type, FLOAT1 to FLOAT16_4.
constexpr uint32_t kTypeDwords[lastType + 1] = {1, 2, 3, 4, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1, 2};

bool drawn(uint32_t usage, uint32_t type, uint32_t method, uint32_t usageIndex) {
    if (method != 0 || usageIndex != 0) return false;
    switch (usage) {
    case position:
    case normal:
        return type == float3;
    case texcoord:
        return type == float1 || type == float2;
    case diffuse:
        return type == color || type == float3 || type == float4;
    default:
        return false;
    }
}

struct Element {
    uint32_t type, usage;
    bool drawn;
};

} // namespace decl

void Parser::readDeclData(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t nElements = readCount(4);
    if (nElements > kMaxDeclElements)
        bad("DeclData of more than the " + std::to_string(kMaxDeclElements) +
            " elements a vertex may have");
    std::vector<decl::Element> elements;
    uint64_t stride = 0;
    bool seen[decl::lastUsage + 1] = {};
    for (uint32_t i = 0; i < nElements; ++i) {
        const uint32_t type = readDword(), method = readDword(), usage = readDword(),
                       usageIndex = readDword();
        if (type > decl::lastType) bad("DeclData element of unknown type " + std::to_string(type));
        if (usage > decl::lastUsage)
            bad("DeclData element of unknown usage " + std::to_string(usage));
        if (method > decl::kLastMethod)
            bad("DeclData element of unknown method " + std::to_string(method));
        const bool drawn = decl::drawn(usage, type, method, usageIndex);
        if (drawn && seen[usage])
            bad(std::string("DeclData element ") + decl::kUsageNames[usage] + "0 given twice");
        if (drawn) seen[usage] = true;
        elements.push_back({type, usage, drawn});
        stride += decl::kTypeDwords[type];
    }
    const uint32_t nDwords = readCount(1);
    const std::size_t nVertices = mesh.positions.size();
    if (stride * nVertices != nDwords)
        bad("DeclData holds " + std::to_string(nDwords) + " DWORDs where its elements need " +
            std::to_string(stride * nVertices));

    auto readBitsFloat = [&] {
        const float f = bitCast<float>(readDword());
        if (!(std::fabs(f) <= FLT_MAX)) bad("number out of range");
        return f;
    };
    std::vector<Vector3> positions, normals;
    std::vector<float> uvs;
    std::vector<Color> colors;
    for (std::size_t v = 0; v < nVertices; ++v)
        for (const decl::Element& e : elements) {
            if (!e.drawn) {
                for (uint32_t k = 0; k < decl::kTypeDwords[e.type]; ++k)
                    readDword();
                continue;
            }
            std::array<float, 4> f{0, 0, 0, 1};
            Color c = 0;
            if (e.type == decl::color)
                c = readDword();
            else
                for (uint32_t k = 0; k < decl::kTypeDwords[e.type]; ++k)
                    f[k] = readBitsFloat();
            switch (e.usage) {
            case decl::position:
                positions.push_back({f[0], f[1], f[2]});
                break;
            case decl::normal:
                normals.push_back({f[0], f[1], f[2]});
                break;
            case decl::texcoord:
                uvs.push_back(f[0]);
                uvs.push_back(e.type == decl::float1 ? 0.0f : f[1]);
                break;
            default:
                colors.push_back(e.type == decl::color ? c : packColor(f[0], f[1], f[2], f[3]));
                break;
            }
        }
    finish(depth);
    if (seen[decl::position]) mesh.positions = std::move(positions);
    if (seen[decl::normal]) {
        // One normal per vertex: each corner takes its vertex's.
        mesh.hasNormals = true;
        mesh.normals = std::move(normals);
        mesh.normalCorners = mesh.corners;
    }
    if (seen[decl::texcoord]) mesh.uvs = std::move(uvs);
    if (seen[decl::diffuse]) mesh.colors = std::move(colors);
}

void Parser::readMaterialList(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t nMaterials = readCount(0);
    // Each declared material needs at least a byte of the file.
    if (nMaterials > lex_.bytesLeft()) bad("material count beyond the end of the data");
    if (nMaterials > kMaxMeshMaterials - out_.numMaterials)
        bad("more than the " + std::to_string(kMaxMeshMaterials) + " materials a file may have");
    const uint32_t nIndices = readCount(1);
    const uint32_t nFaces = mesh.faceCount();
    if (nIndices > nFaces) bad("more material indices than faces");
    std::vector<uint32_t> faceMaterial(nFaces, 0);
    for (uint32_t f = 0; f < nIndices; ++f)
        faceMaterial[f] = readIndex(nMaterials, "material");
    // A short list repeats its last entry for the remaining faces.
    if (nIndices > 0)
        for (uint32_t f = nIndices; f < nFaces; ++f)
            faceMaterial[f] = faceMaterial[nIndices - 1];

    // Materials in order, given here or by reference to a named one; a name the file does not
    // give is white.
    std::vector<MeshMaterial> materials;
    for (;;) {
        const Token& t = member();
        if (t.kind == Tok::CBrace) break;
        if (t.kind == Tok::OBrace) {
            const auto named = named_.find(readReference());
            materials.push_back(named == named_.end() ? MeshMaterial{} : named->second);
        } else if (t.text == "Material") {
            if (materials.size() == nMaterials) bad("more materials than declared");
            enter(depth + 1);
            materials.push_back(readMaterial(depth + 1));
        } else {
            skipObject(depth + 1);
        }
        if (materials.size() > nMaterials) bad("more materials than declared");
    }
    mesh.materials = std::move(materials);
    mesh.faceMaterial = std::move(faceMaterial);
    mesh.numMaterials = nMaterials;
}

MeshData Parser::run() {
    frames_.push_back({0, matrixIdentity()});
    for (;;) {
        lex_.skipSeparators();
        const Token& t = lex_.next();
        if (t.kind == Tok::End) break;
        if (t.kind == Tok::Template) {
            if (lex_.next().kind != Tok::Name) bad("template name expected");
            skipObject(1);
        } else if (t.kind == Tok::Name) {
            if (t.text == "Frame")
                parseFrame(0, 1);
            else if (t.text == "Mesh")
                parseMesh(0, 1);
            else if (t.text == "Material")
                namedMaterial(1);
            else
                skipObject(1);
        } else {
            bad("unexpected token at top level");
        }
    }
    if (out_.faceCount() == 0) bad("no faces in file");

    // Parents come before their children, so one pass gives every frame its world matrix.
    std::vector<Matrix> world(frames_.size());
    world[0] = frames_[0].local;
    for (std::size_t i = 1; i < frames_.size(); ++i)
        world[i] = xfile::multiply(frames_[i].local, world[frames_[i].parent]);
    const Matrix identity = matrixIdentity();
    for (const Placed& p : placed_)
        if (!(world[p.frame] == identity))
            xfile::transformVertices(std::span(out_.vertices).subspan(p.first, p.count),
                                     world[p.frame]);
    return std::move(out_);
}

} // namespace

namespace xfile {

MeshData parseFrom(Source& source, uint64_t size, std::size_t bufferBytes) {
    std::array<uint8_t, kMszipHeader> header{};
    std::size_t got = readFully(source, header.data(), sizeof kByteOrderMark);
    if (got == sizeof kByteOrderMark &&
        std::equal(std::begin(kByteOrderMark), std::end(kByteOrderMark), header.begin())) {
        got = 0;
        size -= sizeof kByteOrderMark;
    }
    got += readFully(source, header.data() + got, header.size() - got);
    const std::span<const uint8_t> head(header.data(), got);
    if (!isCompressed(head)) return Parser(head, source, size - got, bufferBytes).run();

    uint8_t sizeBytes[4];
    if (readFully(source, sizeBytes, 4) < 4) bad("compressed file too short for its size");
    const uint64_t declared =
        sizeBytes[0] | (sizeBytes[1] << 8) | (sizeBytes[2] << 16) | (uint64_t{sizeBytes[3]} << 24);
    if (declared > kMaxXFileBytes)
        bad("compressed file declares " + std::to_string(declared) + " bytes, more than the " +
            std::to_string(kMaxXFileBytes) + " a file may have");
    if (declared < kMszipHeader) bad("compressed file declares less than its header");
    // Read on as the encoding it compresses.
    std::memcpy(header.data() + 8, header[8] == 't' ? "txt " : "bin ", 4);
    MszipSource body(source, declared);
    return Parser(head, body, declared - kMszipHeader, bufferBytes).run();
}

} // namespace xfile

namespace {

class FileSource final : public xfile::Source {
  public:
    explicit FileSource(platform::FileReader& file) : file_(file) {}
    std::size_t read(uint8_t* to, std::size_t n) override { return file_.read(to, n); }

  private:
    platform::FileReader& file_;
};

} // namespace

MeshData parseXFile(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxXFileBytes) bad("file too large");
    xfile::SpanSource source(bytes);
    return xfile::parseFrom(source, bytes.size(), xfile::kDefaultBufferBytes);
}

MeshData loadXFile(const std::string& path) {
    platform::FileReader file(path, kMaxXFileBytes);
    FileSource source(file);
    return xfile::parseFrom(source, file.size(), xfile::kDefaultBufferBytes);
}

} // namespace kelpa::d3d
