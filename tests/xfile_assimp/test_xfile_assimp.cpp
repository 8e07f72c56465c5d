// Our .x reader beside assimp's, an independent reader of the same files: every file assimp
// loads, ours loads, with as many triangles and materials, naming the same texture files, its
// vertices spanning the same box once every frame's transform is applied.
// Files assimp refuses must be refused cleanly or loaded, never crash.
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/xfile/xfile.hpp>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kelpa::d3d {
namespace {

namespace fs = std::filesystem;

// A texture's file name without the folders an exporter wrote before it, either way round.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<fs::path> xFiles() {
    std::vector<fs::path> files;
    for (const char* dir : {KELPA_ASSIMP_MODELS, KELPA_SOURCE_DIR "/tests/data/xfiles"}) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::string head(4, '\0');
            if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
                head.resize(std::fread(head.data(), 1, 4, f));
                std::fclose(f);
            }
            if (head == "xof ") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Box {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void add(float x, float y, float z) {
        const float p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
};

struct Reference {
    bool loaded = false;
    uint64_t triangles = 0;
    uint32_t materials = 0;
    std::set<std::string> textures;
    Box bounds; // of every vertex in its frame's place
};

// assimp turns the format's left-handed space right-handed, by negating z; this puts it back.
void addNode(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, Box& box) {
    const aiMatrix4x4 world = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        const aiMesh& mesh = *scene.mMeshes[node.mMeshes[i]];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const aiVector3D p = world * mesh.mVertices[v];
            box.add(p.x, p.y, -p.z);
        }
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        addNode(scene, *node.mChildren[c], world, box);
}

Reference readWithAssimp(const fs::path& path) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), aiProcess_Triangulate);
    Reference r;
    if (!scene) return r;
    r.loaded = true;
    addNode(*scene, *scene->mRootNode, aiMatrix4x4(), r.bounds);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        r.triangles += scene->mMeshes[m]->mNumFaces;
    r.materials = scene->mNumMaterials;
    for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
        aiString file;
        if (scene->mMaterials[m]->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS)
            r.textures.insert(baseName(file.C_Str()));
    }
    return r;
}

TEST(XFileBesideAssimp, EveryFileAssimpLoadsLoadsAlikeAndTheRestFailCleanly) {
    const std::vector<fs::path> files = xFiles();
    int compared = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const Reference want = readWithAssimp(path);
        MeshData got;
        try {
            got = loadXFile(path.string());
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrInvalidData) << e.what();
            EXPECT_FALSE(want.loaded) << "assimp loads it; we refuse: " << e.what();
            continue;
        }
        if (!want.loaded) continue; // assimp refuses it; we may load it
        ++compared;
        EXPECT_EQ(got.faceCount(), want.triangles);
        // assimp gives a file without materials one of its own.
        EXPECT_EQ(std::max<uint32_t>(got.numMaterials, 1), want.materials);
        ASSERT_EQ(got.materials.size(), got.numMaterials);
        std::set<std::string> textures;
        for (const std::string& t : got.textures)
            textures.insert(baseName(t));
        EXPECT_EQ(textures, want.textures);
        // The same vertices in the same places: every frame's transform folded in alike.
        Box bounds;
        for (const MeshVertex& v : got.vertices)
            bounds.add(v.position.x, v.position.y, v.position.z);
        for (int k = 0; k < 3; ++k) {
            const float size = std::max(1.0f, want.bounds.hi[k] - want.bounds.lo[k]);
            EXPECT_NEAR(bounds.lo[k], want.bounds.lo[k], 1e-4f * size) << "axis " << k;
            EXPECT_NEAR(bounds.hi[k], want.bounds.hi[k], 1e-4f * size) << "axis " << k;
        }
    }
    // The ten of assimp-testmodels at least.
    EXPECT_GE(compared, 10);
}

} // namespace
} // namespace kelpa::d3d
