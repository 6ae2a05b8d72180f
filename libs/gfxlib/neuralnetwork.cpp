/*
 * Builds, runs, trains, saves and loads fully connected logistic networks in two forms.
 * NeuralNetwork keeps per-layer arrays of doubles: Initialise allocates them and draws the
 * weights, Forward fills m_outputs layer by layer, and Train runs Forward, propagates deltas back
 * and applies momentum updates. Serialise writes the record that LoadNeuralNetwork reads back.
 * NeuralNetworkMatrix holds the same layers as float vectors and matrices whose rows are padded to
 * multiples of 16, and it only evaluates. Both loaders check the record through OpenRecord, call
 * Initialise with the record's sizes, and then overwrite every weight and bias from the record in
 * its stored order.
 */
#include "libs/gfxlib/neuralnetwork.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/file.h"
#include "base/random.h"

namespace {

// The loaders initialise with this seed before the record's values replace
// the drawn ones.
constexpr int32_t kLoadSeed = 305419896;

// Rounds up to the next multiple of 16: 49 gives 64, 24 gives 32, and 16 stays 16.
int32_t RoundUp16(int32_t n) { return (n + 15) & ~15; }

// The fields before the weights, checked against the byte count.
struct RecordHeader {
    int32_t layerCount = 0;
    std::vector<int32_t> sizes;
    double rate = 0;
    double momentum = 0;
};

// Reads the header from a view of the record's bytes, leaving the view at the
// first weight. False when the record cannot hold what its header declares.
bool ReadRecordHeader(IxaFile* file, uint32_t byteCount, RecordHeader& header) {
    // Eight bytes cover the version and the layer count, which are read next.
    if (byteCount < 8) return false;
    const int32_t version = file->ReadInt32();
    if (version != 1 && version != 2) return false;
    const int32_t layerCount = file->ReadInt32();
    if (layerCount < 2) return false;
    // Bytes before the first weight: version and count, one int32 per size, two doubles, and the
    // extra int32 of version 2. This is checked before the sizes are read, so every read stays
    // inside the record.
    uint64_t need = 8 + 4 * static_cast<uint64_t>(layerCount) + 16 + (version == 2 ? 4 : 0);
    if (need > byteCount) return false;
    header.layerCount = layerCount;
    header.sizes.resize(static_cast<size_t>(layerCount));
    for (int32_t& size : header.sizes) {
        size = file->ReadInt32();
        if (size < 1) return false;
    }
    header.rate = file->ReadDouble();
    header.momentum = file->ReadDouble();
    // The version 2 extra value is read only to skip it.
    if (version == 2) file->ReadInt32();
    uint64_t parameters = 0;
    // Each neuron of layer i holds sizes[i-1] weights and one bias. Stopping once the running
    // total passes byteCount keeps the sum far from overflowing, since any total that large
    // already fails the final check.
    for (int32_t i = 1; i < layerCount; ++i) {
        parameters += static_cast<uint64_t>(header.sizes[i]) * (static_cast<uint64_t>(header.sizes[i - 1]) + 1);
        if (parameters > byteCount) return false;
    }
    // Each parameter takes two doubles of 8 bytes: its value and its previous change. Example:
    // sizes {2, 3, 1} give 3 x 3 + 1 x 4 = 13 parameters, so a version 1 record needs 8 + 12 + 16
    // + 208 = 244 bytes.
    need += 16 * parameters;
    return need <= byteCount;
}

// A read-only view of the record's bytes after the count, positioned at the
// first weight, or null when the record does not fit its count.
IxaFile* OpenRecord(const void* record, RecordHeader& header) {
    if (!record) return nullptr;
    uint32_t byteCount;
    // The count is copied rather than read through a cast pointer, so the record need not be
    // aligned.
    std::memcpy(&byteCount, record, 4);
    // The view is only read from.
    auto* bytes = const_cast<uint8_t*>(static_cast<const uint8_t*>(record)) + 4;
    IxaFile* file = NewMemFileView(bytes, byteCount);
    if (!file) return nullptr;
    // On a bad header the view is closed here. On success the caller owns the view and must close
    // it.
    if (!ReadRecordHeader(file, byteCount, header)) {
        CloseFile(file);
        return nullptr;
    }
    return file;
}

void FreeArrays(double** arrays, int32_t count) {
    if (!arrays) return;
    // delete[] of a null entry does nothing, so layers that were never allocated, such as layer 0
    // of the deltas, need no check.
    for (int32_t i = 0; i < count; ++i) delete[] arrays[i];
    delete[] arrays;
}

// Per layer from 1: one block of neurons x inputs and a row pointer per neuron.
double*** AllocWeights(int32_t layerCount, const int32_t* sizes) {
    // The value-initialised array leaves entry 0 null; only layers from 1 get weights.
    auto*** weights = new double**[layerCount]();
    for (int32_t i = 1; i < layerCount; ++i) {
        // There is one contiguous block per layer, and row j starts j x sizes[i-1] doubles in. Row
        // 0 is therefore the block itself, which FreeWeights relies on when it deletes
        // weights[i][0].
        double* block = AllocDoubleArray(sizes[i] * sizes[i - 1], nullptr, true);
        weights[i] = new double*[sizes[i]];
        for (int32_t j = 0; j < sizes[i]; ++j) weights[i][j] = block + static_cast<size_t>(j) * sizes[i - 1];
    }
    return weights;
}

void FreeWeights(double*** weights, int32_t layerCount) {
    if (!weights) return;
    for (int32_t i = 1; i < layerCount; ++i) {
        if (!weights[i]) continue;
        delete[] weights[i][0];
        delete[] weights[i];
    }
    delete[] weights;
}

// Maps any sum into (0, 1); a sum of 0 gives 0.5.
double Logistic(double s) { return 1.0 / (1.0 + std::exp(-s)); }

}  // namespace

double* AllocDoubleArray(int32_t count, int32_t* countOut, bool zero) {
    // A negative count becomes an empty array, and countOut reports the clamped count.
    if (count < 0) count = 0;
    double* array = zero ? new double[static_cast<size_t>(count)]() : new double[static_cast<size_t>(count)];
    if (countOut) *countOut = count;
    return array;
}

// ---------------------------------------------------------------------------
// Double precision

NeuralNetwork::~NeuralNetwork() { Free(); }

// Frees everything using the current layer count before resetting it, and leaves every pointer
// null, so Initialise and the destructor can both call it in any state.
void NeuralNetwork::Free() {
    FreeArrays(m_outputs, m_layerCount);
    FreeArrays(m_deltas, m_layerCount);
    FreeWeights(m_weights, m_layerCount);
    FreeArrays(m_biases, m_layerCount);
    FreeWeights(m_changes, m_layerCount);
    FreeArrays(m_biasChanges, m_layerCount);
    delete[] m_sizes;
    m_outputs = m_deltas = m_biases = m_biasChanges = nullptr;
    m_weights = m_changes = nullptr;
    m_sizes = nullptr;
    m_layerCount = 0;
}

void NeuralNetwork::Initialise(int32_t layerCount, const int32_t* sizes, double rate, double momentum,
                               int32_t seed) {
    Free();
    m_layerCount = layerCount;
    m_sizes = new int32_t[layerCount];
    // The sizes are copied, so the caller keeps ownership of its array.
    std::memcpy(m_sizes, sizes, sizeof(int32_t) * layerCount);
    m_rate = rate;
    m_momentum = momentum;
    m_outputs = new double*[layerCount]();
    m_deltas = new double*[layerCount]();
    m_biases = new double*[layerCount]();
    m_biasChanges = new double*[layerCount]();
    // Layer 0 only holds the copied inputs. Deltas, biases and bias changes start at layer 1 and
    // stay null at 0.
    for (int32_t i = 0; i < layerCount; ++i) {
        m_outputs[i] = AllocDoubleArray(sizes[i], nullptr, true);
        if (i == 0) continue;
        m_deltas[i] = AllocDoubleArray(sizes[i], nullptr, true);
        m_biases[i] = AllocDoubleArray(sizes[i], nullptr, true);
        m_biasChanges[i] = AllocDoubleArray(sizes[i], nullptr, true);
    }
    m_weights = AllocWeights(layerCount, sizes);
    m_changes = AllocWeights(layerCount, sizes);

    // Draws, per neuron, its weights in input order and then its bias, the same order the record
    // stores them. Changes stay zero from allocation.
    Random random(seed);
    for (int32_t i = 1; i < layerCount; ++i)
        for (int32_t j = 0; j < sizes[i]; ++j) {
            for (int32_t k = 0; k < sizes[i - 1]; ++k) m_weights[i][j][k] = random.NextDouble(-1.0, 1.0);
            m_biases[i][j] = random.NextDouble(-1.0, 1.0);
        }
}

const double* NeuralNetwork::Forward(const double* inputs) {
    // inputs must hold m_sizes[0] values. They are copied into layer 0 so that the later layers
    // and Train read them there.
    std::memcpy(m_outputs[0], inputs, sizeof(double) * m_sizes[0]);
    for (int32_t i = 1; i < m_layerCount; ++i) {
        const double* in = m_outputs[i - 1];
        double* out = m_outputs[i];
        const int32_t n = m_sizes[i - 1];
        const int32_t neurons = m_sizes[i];
        int32_t j = 0;
        // Four neurons at a time: each sum still runs in input order, the four
        // chains only overlap in time.
        for (; j + 4 <= neurons; j += 4) {
            const double* w0 = m_weights[i][j];
            const double* w1 = m_weights[i][j + 1];
            const double* w2 = m_weights[i][j + 2];
            const double* w3 = m_weights[i][j + 3];
            double s0 = m_biases[i][j], s1 = m_biases[i][j + 1], s2 = m_biases[i][j + 2],
                   s3 = m_biases[i][j + 3];
            for (int32_t k = 0; k < n; ++k) {
                const double o = in[k];
                s0 += w0[k] * o;
                s1 += w1[k] * o;
                s2 += w2[k] * o;
                s3 += w3[k] * o;
            }
            out[j] = Logistic(s0);
            out[j + 1] = Logistic(s1);
            out[j + 2] = Logistic(s2);
            out[j + 3] = Logistic(s3);
        }
        for (; j < neurons; ++j) {
            const double* w = m_weights[i][j];
            double s = m_biases[i][j];
            for (int32_t k = 0; k < n; ++k) s += w[k] * in[k];
            out[j] = Logistic(s);
        }
    }
    // The pointer is into the network's own storage and is overwritten by the next Forward or
    // Train.
    return m_outputs[m_layerCount - 1];
}

void NeuralNetwork::Train(const double* inputs, const double* targets) {
    Forward(inputs);
    const int32_t last = m_layerCount - 1;
    for (int32_t j = 0; j < m_sizes[last]; ++j) {
        const double o = m_outputs[last][j];
        // Output delta is the logistic slope o(1 - o) times the error. Example: o = 0.8 and target
        // 1 give 0.8 x 0.2 x 0.2 = 0.032.
        m_deltas[last][j] = o * (1.0 - o) * (targets[j] - o);
    }
    // Hidden deltas run from the last hidden layer down to layer 1; layer 0 has none. All deltas
    // are finished before any weight changes below, so back-propagation uses the same weights
    // Forward used.
    for (int32_t i = last - 1; i >= 1; --i) {
        double* delta = m_deltas[i];
        const int32_t n = m_sizes[i];
        for (int32_t j = 0; j < n; ++j) delta[j] = 0.0;
        // Row by row of the next layer: every sum still adds its terms in
        // neuron order, and the inner loop runs along a weight row.
        for (int32_t k = 0; k < m_sizes[i + 1]; ++k) {
            const double* w = m_weights[i + 1][k];
            const double d = m_deltas[i + 1][k];
            for (int32_t j = 0; j < n; ++j) delta[j] += w[j] * d;
        }
        const double* o = m_outputs[i];
        // Each accumulated sum is scaled by the neuron's own logistic slope.
        for (int32_t j = 0; j < n; ++j) delta[j] = o[j] * (1.0 - o[j]) * delta[j];
    }
    const double r = m_rate;
    const double m = m_momentum;
    for (int32_t i = 1; i < m_layerCount; ++i) {
        const double* in = m_outputs[i - 1];
        const int32_t n = m_sizes[i - 1];
        for (int32_t j = 0; j < m_sizes[i]; ++j) {
            double* w = m_weights[i][j];
            double* change = m_changes[i][j];
            // A bias acts as a weight on a constant input of 1, so its step is delta x rate alone.
            const double dr = m_deltas[i][j] * r;
            for (int32_t k = 0; k < n; ++k) {
                const double c = dr * in[k];
                // The stored change is only the new gradient step c, not the momentum term.
                // Momentum therefore carries over just the previous step's gradient part.
                w[k] = w[k] + m * change[k] + c;
                change[k] = c;
            }
            m_biases[i][j] = m_biases[i][j] + m * m_biasChanges[i][j] + dr;
            m_biasChanges[i][j] = dr;
        }
    }
    OnWeightsChanged();
}

uint32_t NeuralNetwork::Serialise(uint8_t* output) {
    MemFile* file = NewMemFile();
    // Always writes version 1, with no extra int32.
    file->WriteInt32(1);
    file->WriteInt32(m_layerCount);
    for (int32_t i = 0; i < m_layerCount; ++i) file->WriteInt32(m_sizes[i]);
    file->WriteDouble(m_rate);
    file->WriteDouble(m_momentum);
    // Two passes: weights with biases, then previous changes with bias changes, each per layer and
    // per neuron, matching the loaders' read order.
    for (double*** weights : {m_weights, m_changes}) {
        double** biases = weights == m_weights ? m_biases : m_biasChanges;
        for (int32_t i = 1; i < m_layerCount; ++i)
            for (int32_t j = 0; j < m_sizes[i]; ++j) {
                file->Write(weights[i][j], static_cast<uint32_t>(sizeof(double) * m_sizes[i - 1]));
                file->WriteDouble(biases[i][j]);
            }
    }
    const auto count = static_cast<uint32_t>(file->GetSize());
    // With a null output nothing is copied, but the full size is still returned, so a caller can
    // size a buffer first and then call again.
    if (output) {
        std::memcpy(output, &count, 4);
        std::memcpy(output + 4, file->Map(), count);
    }
    CloseFile(file);
    // The extra 4 bytes are the byte-count prefix.
    return count + 4;
}

NeuralNetwork* LoadNeuralNetwork(const void* record, NeuralNetwork* network) {
    RecordHeader header;
    IxaFile* file = OpenRecord(record, header);
    // Returns before touching network, so a given network stays as it was when the record is
    // rejected.
    if (!file) return nullptr;
    if (!network) network = new NeuralNetwork;
    network->Initialise(header.layerCount, header.sizes.data(), header.rate, header.momentum, kLoadSeed);
    // The header check guarantees bytes for every value read here, so every drawn weight and bias
    // is overwritten.
    for (double*** weights : {network->m_weights, network->m_changes}) {
        double** biases = weights == network->m_weights ? network->m_biases : network->m_biasChanges;
        for (int32_t i = 1; i < header.layerCount; ++i)
            for (int32_t j = 0; j < header.sizes[i]; ++j) {
                file->Read(weights[i][j], static_cast<uint32_t>(sizeof(double) * header.sizes[i - 1]));
                biases[i][j] = file->ReadDouble();
            }
    }
    CloseFile(file);
    network->OnWeightsChanged();
    return network;
}

// ---------------------------------------------------------------------------
// Single precision

namespace {

void AllocVector(NeuralVector& v, int32_t count, bool withDoubles) {
    v.count = count;
    // Value-initialisation zeroes the padding. Forward reads each layer up to its padded length
    // and relies on those zeros.
    v.values = new float[static_cast<size_t>(RoundUp16(count))]();
    // Only the last layer gets a double copy (see Initialise), and that copy is what Forward
    // returns.
    v.doubles = withDoubles ? AllocDoubleArray(count, nullptr, true) : nullptr;
}

void FreeVector(NeuralVector& v) {
    delete[] v.values;
    delete[] v.doubles;
    v = NeuralVector();
}

void AllocMatrix(NeuralMatrix& m, int32_t columns, int32_t rows) {
    m.columns = columns;
    m.rows = rows;
    // Example: 49 columns give a stride of 64. The zero-filled padding columns add nothing to the
    // sums.
    m.stride = RoundUp16(columns);
    m.data = new float[static_cast<size_t>(m.stride) * rows]();
    m.rowPointers = new float*[rows];
    for (int32_t j = 0; j < rows; ++j) m.rowPointers[j] = m.data + static_cast<size_t>(j) * m.stride;
}

void FreeMatrix(NeuralMatrix& m) {
    delete[] m.data;
    delete[] m.rowPointers;
    m = NeuralMatrix();
}

}  // namespace

NeuralNetworkMatrix::~NeuralNetworkMatrix() { Free(); }

void NeuralNetworkMatrix::Free() {
    // Layer 0 only has an output vector; the other members at index 0 are default-constructed and
    // left alone.
    for (int32_t i = 0; i < m_layerCount; ++i) {
        FreeVector(m_outputs[i]);
        if (i == 0) continue;
        FreeMatrix(m_weights[i]);
        FreeVector(m_biases[i]);
        FreeMatrix(m_changes[i]);
        FreeVector(m_biasChanges[i]);
    }
    delete[] m_outputs;
    delete[] m_weights;
    delete[] m_biases;
    delete[] m_changes;
    delete[] m_biasChanges;
    m_outputs = m_biases = m_biasChanges = nullptr;
    m_weights = m_changes = nullptr;
    m_layerCount = 0;
}

void NeuralNetworkMatrix::Initialise(int32_t layerCount, const int32_t* sizes, double rate, double momentum,
                                     int32_t seed) {
    Free();
    m_layerCount = layerCount;
    m_rate = rate;
    m_momentum = momentum;
    m_outputs = new NeuralVector[layerCount];
    m_weights = new NeuralMatrix[layerCount];
    m_biases = new NeuralVector[layerCount];
    m_changes = new NeuralMatrix[layerCount];
    m_biasChanges = new NeuralVector[layerCount];
    for (int32_t i = 0; i < layerCount; ++i) {
        AllocVector(m_outputs[i], sizes[i], i == layerCount - 1);
        if (i == 0) continue;
        AllocMatrix(m_weights[i], sizes[i - 1], sizes[i]);
        AllocVector(m_biases[i], sizes[i], false);
        AllocMatrix(m_changes[i], sizes[i - 1], sizes[i]);
        AllocVector(m_biasChanges[i], sizes[i], false);
    }
    // Uses the same draw order as NeuralNetwork::Initialise, so the same seed gives the same
    // weights rounded to float.
    Random random(seed);
    for (int32_t i = 1; i < layerCount; ++i)
        for (int32_t j = 0; j < sizes[i]; ++j) {
            float* w = m_weights[i].rowPointers[j];
            for (int32_t k = 0; k < sizes[i - 1]; ++k) w[k] = static_cast<float>(random.NextDouble(-1.0, 1.0));
            m_biases[i].values[j] = static_cast<float>(random.NextDouble(-1.0, 1.0));
        }
}

const double* NeuralNetworkMatrix::Forward(const double* inputs) {
    NeuralVector& first = m_outputs[0];
    // Layer 0's padding is never written and stays zero.
    for (int32_t k = 0; k < first.count; ++k) first.values[k] = static_cast<float>(inputs[k]);
    for (int32_t i = 1; i < m_layerCount; ++i) {
        const NeuralMatrix& m = m_weights[i];
        const float* in = m_outputs[i - 1].values;
        float* out = m_outputs[i].values;
        const float* bias = m_biases[i].values;
        for (int32_t j = 0; j < m.rows; ++j) {
            // Sixteen partial sums over the padded row (padding weights and
            // inputs are zero), added up in a fixed order: the same result on
            // every machine, and a loop the compiler turns into vector code.
            const float* w = m.rowPointers[j];
            float lanes[16] = {};
            // Example: a stride of 64 makes four passes, and lane l sums columns l, l + 16, l + 32
            // and l + 48.
            for (int32_t k = 0; k < m.stride; k += 16)
                for (int32_t l = 0; l < 16; ++l) lanes[l] += w[k + l] * in[k + l];
            // The bias comes first, then lanes 0 to 15 in order.
            float s = bias[j];
            for (float lane : lanes) s += lane;
            const float e = std::exp(-s);
            // Only out[0..rows) is written, so the padding that the next layer reads as input
            // stays zero.
            out[j] = static_cast<float>(1.0 / (static_cast<double>(e) + 1.0));
        }
    }
    NeuralVector& last = m_outputs[m_layerCount - 1];
    // The last layer's floats are widened into its double copy, which the caller sees until the
    // next call.
    for (int32_t j = 0; j < last.count; ++j) last.doubles[j] = last.values[j];
    return last.doubles;
}

void NeuralNetworkMatrix::Train(const double*, const double*) {
    assert(!"NeuralNetworkMatrix cannot be trained");
}

uint32_t NeuralNetworkMatrix::Serialise(uint8_t*) {
    assert(!"NeuralNetworkMatrix cannot be serialised");
    return 0;
}

NeuralNetworkMatrix* LoadNeuralNetworkMatrix(const void* record, NeuralNetworkMatrix* network) {
    RecordHeader header;
    IxaFile* file = OpenRecord(record, header);
    if (!file) return nullptr;
    if (!network) network = new NeuralNetworkMatrix;
    network->Initialise(header.layerCount, header.sizes.data(), header.rate, header.momentum, kLoadSeed);
    // Reads doubles one at a time, narrowing each to float, into the first columns of each padded
    // row. Both passes follow the record's order, weights first. Unlike LoadNeuralNetwork, this
    // loader does not call OnWeightsChanged.
    for (bool changes : {false, true}) {
        NeuralMatrix* weights = changes ? network->m_changes : network->m_weights;
        NeuralVector* biases = changes ? network->m_biasChanges : network->m_biases;
        for (int32_t i = 1; i < header.layerCount; ++i)
            for (int32_t j = 0; j < header.sizes[i]; ++j) {
                float* w = weights[i].rowPointers[j];
                for (int32_t k = 0; k < header.sizes[i - 1]; ++k) w[k] = static_cast<float>(file->ReadDouble());
                biases[i].values[j] = static_cast<float>(file->ReadDouble());
            }
    }
    CloseFile(file);
    return network;
}
