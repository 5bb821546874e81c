#include "file_types.h"

namespace qvw {
namespace {

struct KnownFileType {
    int32_t id;
    FileType type;
};

// ggml's published file types up to BF16; ids past it have meant different
// things in different ggml releases, and none is a type we read.
constexpr KnownFileType kFileTypes[] = {
    {0, {"all F32", true}},
    {1, {"mostly F16", true}},
    {2, {"mostly Q4_0", true}},
    {3, {"mostly Q4_1", true}},
    {4, {"mostly Q4_1, some F16", true}},
    // No ggml file type: our model writer once stored Q5_0's tensor-type id
    // here. Its other ids name readable file types, if not its own.
    {6, {"Q5_0 (an earlier Quillvane model writer's)", true}},
    {7, {"mostly Q8_0", true}},
    {8, {"mostly Q5_0", true}},
    {9, {"mostly Q5_1", true}},
    {10, {"mostly Q2_K", false}},
    {11, {"mostly Q3_K", false}},
    {12, {"mostly Q4_K", false}},
    {13, {"mostly Q5_K", false}},
    {14, {"mostly Q6_K", false}},
    {15, {"mostly IQ2_XXS", false}},
    {16, {"mostly IQ2_XS", false}},
    {17, {"mostly IQ3_XXS", false}},
    {18, {"mostly IQ1_S", false}},
    {19, {"mostly IQ4_NL", false}},
    {20, {"mostly IQ3_S", false}},
    {21, {"mostly IQ2_S", false}},
    {22, {"mostly IQ4_XS", false}},
    {23, {"mostly IQ1_M", false}},
    {24, {"mostly BF16", false}},
};

} // namespace

const FileType *describeFileType(int32_t headerValue)
{
    if (headerValue < 0)
        return nullptr;
    const int32_t id = headerValue % kQuantisationVersionFactor;
    for (const KnownFileType &known : kFileTypes)
        if (known.id == id)
            return &known.type;
    return nullptr;
}

int32_t headerFileType(TensorType type)
{
    const int32_t quantised = kQuantisationVersion * kQuantisationVersionFactor;
    switch (type) {
    case TensorType::F32: return 0;
    case TensorType::F16: return 1;
    case TensorType::Q4_0: return quantised + 2;
    case TensorType::Q4_1: return quantised + 3;
    case TensorType::Q8_0: return quantised + 7;
    case TensorType::Q5_0: return quantised + 8;
    case TensorType::Q5_1: return quantised + 9;
    }
    return 0;
}

} // namespace qvw
