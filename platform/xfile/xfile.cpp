/*
 * Turns the tokens of an .x model into one flat MeshData. The parser walks the top-level objects
 * and recurses through frames; each mesh is gathered in a RawMesh, folded into the shared output
 * by xfile::appendMesh, and noted together with its frame. Once the input ends, the frame matrices
 * are multiplied out and the vertices moved to world space. The object readers share one
 * convention: enter takes the tokens through the opening brace, and the reader takes its own
 * closing brace. Malformed data is refused through bad, which does not return.
 */
#include "platform/xfile/xfile.hpp"

#include "common/errors.hpp"
#include "platform/xfile/xfile_lexer.hpp"
#include "platform/xfile/xfile_mesh.hpp"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kelpa::d3d {

namespace {

using xfile::Lexer;
using xfile::RawMesh;
using xfile::Tok;
using xfile::Token;

// Braces nest at most this deep; a frame hierarchy deeper than that is not a model.
constexpr int kMaxDepth = 64;
// Keeps every count, and so every index of the folded mesh, far inside 32 bits.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

[[noreturn]] void bad(const std::string& what) {
    raisePlatform(hrInvalidData, ".x: " + what);
}

// Components outside 0 to 1 are clamped before scaling, since colorArgb would only mask them and
// let 256 wrap to 0. 0.5 becomes 127.5 and rounds to 128.
Color packColor(float r, float g, float b, float a) {
    auto byte = [](float c) {
        const float clamped = c < 0 ? 0.0f : (c > 1 ? 1.0f : c);
        return static_cast<int32_t>(std::lround(clamped * 255.0f));
    };
    return colorArgb(byte(a), byte(r), byte(g), byte(b));
}

class Parser {
  public:
    explicit Parser(std::span<const uint8_t> bytes) : lex_(bytes) {}
    MeshData run();

  private:
    // Parents are indices into frames_. Entry 0 is the root and names itself as parent; any other
    // frame is appended after its parent, which run relies on.
    struct Frame {
        uint32_t parent;
        Matrix local;
    };
    // The run of out_.vertices that one mesh produced. Offsets are kept instead of pointers
    // because later meshes make the vector grow.
    struct Placed {
        uint32_t frame;
        std::size_t first, count;
    };

    void skipSeparators();
    int64_t readInteger();
    uint32_t readCount(uint64_t valuesPerItem);
    uint32_t readIndex(uint32_t limit, const char* what);
    float readFloat();
    void enter(int depth);
    void skipBody(int depth);
    void skipReference();
    Token member();
    void finish(int depth);
    void skipObject(int depth);

    void parseFrame(uint32_t parent, int depth);
    void parseMesh(uint32_t frame, int depth);
    void readNormals(RawMesh& mesh, int depth);
    void readTextureCoords(RawMesh& mesh, int depth);
    void readVertexColors(RawMesh& mesh, int depth);
    void readMaterialList(RawMesh& mesh, int depth);

    Lexer lex_;
    MeshData out_;
    std::vector<Frame> frames_;
    std::vector<Placed> placed_;
};

// Commas and semicolons count alike and in any number, so "1;2;;,3" reads as three values. The
// first other token is only peeked at and stays for the caller.
void Parser::skipSeparators() {
    for (;;) {
        const Tok k = lex_.peek().kind;
        if (k != Tok::Comma && k != Tok::Semicolon) return;
        lex_.next();
    }
}

int64_t Parser::readInteger() {
    skipSeparators();
    const Token t = lex_.next();
    if (t.kind != Tok::Integer) bad("integer expected");
    return t.integer;
}

// A count of items of `valuesPerItem` numbers each must fit in what is left of the file.
uint32_t Parser::readCount(uint64_t valuesPerItem) {
    const int64_t v = readInteger();
    if (v < 0 || v > int64_t{UINT32_MAX}) bad("count out of range");
    // Checked before callers size their arrays by the count, so a tiny file cannot ask for a huge
    // allocation. Dividing avoids the overflow a product could have: with 10 values left and 3 per
    // item, 3 items pass and 4 do not. Passing 0 turns the test off.
    if (valuesPerItem && static_cast<uint64_t>(v) > lex_.maxValuesLeft() / valuesPerItem)
        bad("count beyond the end of the data");
    return static_cast<uint32_t>(v);
}

uint32_t Parser::readIndex(uint32_t limit, const char* what) {
    const int64_t v = readInteger();
    // The limit itself is excluded, so with a limit of 0 no index is accepted.
    if (v < 0 || v >= int64_t{limit}) bad(std::string(what) + " index out of range");
    return static_cast<uint32_t>(v);
}

float Parser::readFloat() {
    skipSeparators();
    const Token t = lex_.next();
    if (t.kind != Tok::Float && t.kind != Tok::Integer) bad("number expected");
    // Written as a negated comparison so that NaN fails too. It also keeps out doubles too large
    // for the cast to float.
    if (!(std::fabs(t.real) <= FLT_MAX)) bad("number out of range");
    return static_cast<float>(t.real);
}

// The rest of an object's head after its identifier: an optional name, the brace, and an
// optional GUID. `depth` is the nesting level of the body being opened.
void Parser::enter(int depth) {
    // Nested frames come through here before recursing further, so this also bounds the call
    // stack.
    if (depth > kMaxDepth) bad("objects nested too deeply");
    Token t = lex_.next();
    if (t.kind == Tok::Name) t = lex_.next();
    if (t.kind == Tok::Guid) t = lex_.next();
    if (t.kind != Tok::OBrace) bad("'{' expected");
    // Peeked, because without a GUID this token is already the first one of the body.
    if (lex_.peek().kind == Tok::Guid) lex_.next();
}

// Skips to the brace that closes a body already entered; iterative, so depth costs no stack.
void Parser::skipBody(int depth) {
    // The opening brace is already consumed, so the count starts at depth and the matching brace
    // takes it one below. At depth 2 an inner pair goes to 3 and back to 2; the next closing brace
    // gives 1 and ends the skip.
    int level = depth;
    for (;;) {
        const Token t = lex_.next();
        switch (t.kind) {
        case Tok::End:
            bad("unexpected end of file");
        case Tok::OBrace:
            if (++level > kMaxDepth) bad("objects nested too deeply");
            break;
        case Tok::CBrace:
            if (--level < depth) return;
            break;
        default:
            break;
        }
    }
}

// `{ Name }`, `{ <guid> }` or `{ Name <guid> }`, after its opening brace.
void Parser::skipReference() {
    Token t = lex_.next();
    if (t.kind == Tok::Name) t = lex_.next();
    if (t.kind == Tok::Guid) t = lex_.next();
    if (t.kind != Tok::CBrace) bad("bad reference");
}

// The next child of a body: an identifier (Name), a reference (OBrace, consumed) or the
// closing brace (CBrace, consumed). Anything else there is data where none belongs.
Token Parser::member() {
    // Separators trailing the preceding data are dropped here, so readers need not consume the
    // last one themselves.
    for (;;) {
        const Tok k = lex_.peek().kind;
        if (k != Tok::Comma && k != Tok::Semicolon && k != Tok::Guid) break;
        lex_.next();
    }
    const Token t = lex_.next();
    if (t.kind == Tok::Name || t.kind == Tok::OBrace || t.kind == Tok::CBrace) return t;
    if (t.kind == Tok::End) bad("unexpected end of file");
    bad("unexpected data in object");
}

void Parser::skipObject(int depth) {
    enter(depth);
    skipBody(depth);
}

// Ends a body whose data has been read: children we do not know are skipped.
void Parser::finish(int depth) {
    for (;;) {
        const Token t = member();
        if (t.kind == Tok::CBrace) return;
        if (t.kind == Tok::OBrace)
            skipReference();
        else
            skipObject(depth + 1);
    }
}

void Parser::parseFrame(uint32_t parent, int depth) {
    enter(depth);
    // An index, since nested frames append to frames_ and could invalidate a reference to this
    // entry.
    const auto self = static_cast<uint32_t>(frames_.size());
    frames_.push_back({parent, matrixIdentity()});
    for (;;) {
        const Token t = member();
        if (t.kind == Tok::CBrace) return;
        if (t.kind == Tok::OBrace) {
            skipReference();
        } else if (t.text == "FrameTransformMatrix") {
            enter(depth + 1);
            Matrix m;
            // Sixteen numbers, row by row; the translation is in the fourth row, where
            // transformVertices reads it.
            for (auto& row : m.m)
                for (float& x : row)
                    x = readFloat();
            // A frame without this object keeps the identity from above, and a repeated one
            // replaces the earlier matrix.
            frames_[self].local = m;
            finish(depth + 1);
        } else if (t.text == "Frame") {
            parseFrame(self, depth + 1);
        } else if (t.text == "Mesh") {
            parseMesh(self, depth + 1);
        } else {
            skipObject(depth + 1);
        }
    }
}

void Parser::parseMesh(uint32_t frame, int depth) {
    enter(depth);
    RawMesh mesh;
    const uint32_t nVertices = readCount(3);
    mesh.positions.resize(nVertices);
    for (Vector3& p : mesh.positions) {
        p.x = readFloat();
        p.y = readFloat();
        p.z = readFloat();
    }
    // A face is its corner count and at least three corners.
    const uint32_t nFaces = readCount(4);
    mesh.faceStart.reserve(std::size_t{nFaces} + 1);
    // Offsets into corners, one more than there are faces: face f runs from faceStart[f] up to
    // faceStart[f + 1]. A triangle followed by a quad gives 0, 3, 7.
    mesh.faceStart.push_back(0);
    for (uint32_t f = 0; f < nFaces; ++f) {
        const uint32_t n = readCount(1);
        // appendMesh also depends on this: it counts corners minus 2 triangles in unsigned
        // arithmetic.
        if (n < 3) bad("face with fewer than three corners");
        for (uint32_t c = 0; c < n; ++c)
            mesh.corners.push_back(readIndex(nVertices, "vertex"));
        mesh.faceStart.push_back(static_cast<uint32_t>(mesh.corners.size()));
    }

    // The children may come in any order, but they all follow the vertices and faces, against
    // which their readers check counts and indices.
    for (;;) {
        const Token t = member();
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
        else
            skipObject(depth + 1);
    }

    // Subset ids of this mesh follow the materials of the meshes before it.
    const uint32_t offset = out_.numMaterials;
    // Taken before appendMesh, which grows the vertex list; the difference afterwards includes the
    // vertices it adds for extra normals.
    const std::size_t first = out_.vertices.size();
    xfile::appendMesh(out_, mesh, offset);
    placed_.push_back({frame, first, out_.vertices.size() - first});
    // Tested by subtraction so that the sum on the next line cannot wrap.
    if (mesh.numMaterials > UINT32_MAX - offset) bad("too many materials");
    out_.numMaterials = offset + mesh.numMaterials;
}

void Parser::readNormals(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t nNormals = readCount(3);
    std::vector<Vector3> normals(nNormals);
    for (Vector3& n : normals) {
        n.x = readFloat();
        n.y = readFloat();
        n.z = readFloat();
    }
    // Normals have a face list of their own, which must match the mesh's face by face. Corner i of
    // the mesh can then find its normal at the same position i in this array.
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
    // The mesh is changed only after the whole object has been read, and a second MeshNormals
    // replaces the first as a unit.
    finish(depth);
    mesh.hasNormals = true;
    mesh.normals = std::move(normals);
    mesh.normalCorners = std::move(corners);
}

void Parser::readTextureCoords(RawMesh& mesh, int depth) {
    enter(depth);
    const uint32_t n = readCount(2);
    // Exactly one pair per vertex is required; the pairs are stored flat as u, v, u, v.
    if (n != mesh.positions.size()) bad("texture coordinates do not match the vertices");
    std::vector<float> uvs(2 * std::size_t{n});
    for (float& x : uvs)
        x = readFloat();
    finish(depth);
    mesh.uvs = std::move(uvs);
}

void Parser::readVertexColors(RawMesh& mesh, int depth) {
    enter(depth);
    // Five numbers per entry: the vertex index and four colour components.
    const uint32_t n = readCount(5);
    const auto nVertices = static_cast<uint32_t>(mesh.positions.size());
    // Entries name their vertex, so the list may be partial or out of order. Vertices it leaves
    // out stay opaque white, and the last entry for a vertex wins.
    std::vector<Color> colors(nVertices, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = readIndex(nVertices, "vertex color");
        const float r = readFloat(), g = readFloat(), b = readFloat(), a = readFloat();
        colors[index] = packColor(r, g, b, a);
    }
    finish(depth);
    mesh.colors = std::move(colors);
}

void Parser::readMaterialList(RawMesh& mesh, int depth) {
    enter(depth);
    // Materials are objects and not plain numbers, so the count is not measured in values here.
    const uint32_t nMaterials = readCount(0);
    // Each declared material needs at least a byte of the file.
    if (nMaterials > lex_.bytesLeft()) bad("material count beyond the end of the data");
    const uint32_t nIndices = readCount(1);
    const uint32_t nFaces = mesh.faceCount();
    if (nIndices > nFaces) bad("more material indices than faces");
    // With no indices at all, the faces stay on material 0. With 5 faces and the list 0, 1 the
    // result is 0, 1, 1, 1, 1.
    std::vector<uint32_t> faceMaterial(nFaces, 0);
    for (uint32_t f = 0; f < nIndices; ++f)
        faceMaterial[f] = readIndex(nMaterials, "material");
    // A short list repeats its last entry for the remaining faces.
    if (nIndices > 0)
        for (uint32_t f = nIndices; f < nFaces; ++f)
            faceMaterial[f] = faceMaterial[nIndices - 1];

    // Counts inline materials and references together. Their contents are skipped; more than
    // declared is refused, while fewer is accepted and the declared count is kept.
    uint32_t found = 0;
    for (;;) {
        const Token t = member();
        if (t.kind == Tok::CBrace) break;
        if (t.kind == Tok::OBrace) {
            skipReference();
            ++found;
        } else {
            if (t.text == "Material") ++found;
            skipObject(depth + 1);
        }
        if (found > nMaterials) bad("more materials than declared");
    }
    mesh.faceMaterial = std::move(faceMaterial);
    mesh.numMaterials = nMaterials;
}

MeshData Parser::run() {
    // The root frame, index 0, is the parent of top-level frames and the frame of meshes that
    // stand outside any frame.
    frames_.push_back({0, matrixIdentity()});
    for (;;) {
        const Token t = lex_.next();
        if (t.kind == Tok::End) break;
        if (t.kind == Tok::Comma || t.kind == Tok::Semicolon) continue;
        if (t.kind == Tok::Template) {
            // The template's name is taken here because enter expects to start after an object's
            // identifier.
            if (lex_.next().kind != Tok::Name) bad("template name expected");
            skipObject(1);
        } else if (t.kind == Tok::Name) {
            if (t.text == "Frame")
                parseFrame(0, 1);
            else if (t.text == "Mesh")
                parseMesh(0, 1);
            else
                skipObject(1);
        } else {
            bad("unexpected token at top level");
        }
    }
    // This refuses an empty input too, and files that hold only frames or templates.
    if (out_.faceCount() == 0) bad("no faces in file");

    // Parents come before their children, so one pass gives every frame its world matrix.
    std::vector<Matrix> world(frames_.size());
    world[0] = frames_[0].local;
    // The local matrix stands on the left because vertices are row vectors: the frame's own
    // transform applies first, then its parent's. A child that moves x by 1 under a parent that
    // scales by 2 takes 0 to 1 and then to 2.
    for (std::size_t i = 1; i < frames_.size(); ++i)
        world[i] = xfile::multiply(frames_[i].local, world[frames_[i].parent]);
    const Matrix identity = matrixIdentity();
    // Meshes whose world matrix is exactly the identity are left alone, so their normals keep the
    // length the file gave them; transformVertices would renormalise them.
    for (const Placed& p : placed_)
        if (!(world[p.frame] == identity))
            xfile::transformVertices(std::span(out_.vertices).subspan(p.first, p.count),
                                     world[p.frame]);
    // A member is not moved implicitly on return, so without this the whole mesh would be copied.
    // The parser is spent afterwards.
    return std::move(out_);
}

} // namespace

MeshData parseXFile(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxFileBytes) bad("file too large");
    return Parser(bytes).run();
}

MeshData loadXFile(const std::string& path) {
    // Closes the file on every way out of the function, including the early ones below.
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) raisePlatform(hrFail, "cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        // Tested before each append, so an oversized file is given up within one chunk of the
        // limit.
        if (bytes.size() + n > kMaxFileBytes) bad("file too large: " + path);
        bytes.insert(bytes.end(), chunk, chunk + n);
        // A short read means either the end or an error; ferror after the loop tells which.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) raisePlatform(hrFail, "cannot read " + path);
    return parseXFile(bytes);
}

} // namespace kelpa::d3d
