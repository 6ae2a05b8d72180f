// A small fully connected feed-forward network of logistic units. The double
// variant trains by back-propagation with momentum and serialises itself; the
// float variant only evaluates, with weight rows padded for multiply-add
// loops. Both load from the same length-prefixed record:
//
//   int32 version (1, or 2 with one extra int32 after the momentum),
//   int32 layer count L, int32 sizes[L] (input layer first),
//   float64 learning rate, float64 momentum, [int32 extra],
//   float64 weights and biases: per layer from 1, per neuron, its inputs'
//           weights in input order and then its bias,
//   float64 previous changes in the same layout,
//
// all little-endian, behind a uint32 byte count.
#pragma once

#include <cstdint>

// The built-in enlargement network: 49 inputs (a 7 x 7 window), five hidden
// layers of 24, one output. Length-prefixed record.
extern const uint8_t s_neuralEnlargeNetwork[];

class NeuralNetworkBase {
public:
    virtual ~NeuralNetworkBase() = default;
    // One back-propagation step towards the targets.
    virtual void Train(const double* inputs, const double* targets) = 0;
    // The output layer's values, owned by the network, valid until the next call.
    virtual const double* Forward(const double* inputs) = 0;
    // Sizes, rate and momentum; weights and biases drawn from a generator
    // with the seed, each neuron's weights and then its bias; no previous changes.
    virtual void Initialise(int32_t layerCount, const int32_t* sizes, double rate, double momentum,
                            int32_t seed) = 0;
    // Writes the byte count and the record when a buffer is given; returns the
    // size of the length-prefixed record.
    virtual uint32_t Serialise(uint8_t* output) = 0;
    // Called after a training step and after loading.
    virtual void OnWeightsChanged() {}
    virtual int32_t GetInputCount() const = 0;
    virtual int32_t GetOutputCount() const = 0;
};

// count doubles, zero-filled when asked; the count is reported when asked.
double* AllocDoubleArray(int32_t count, int32_t* countOut, bool zero);

class NeuralNetwork : public NeuralNetworkBase {
public:
    NeuralNetwork() = default;
    NeuralNetwork(const NeuralNetwork&) = delete;
    NeuralNetwork& operator=(const NeuralNetwork&) = delete;
    ~NeuralNetwork() override;

    void Train(const double* inputs, const double* targets) override;
    const double* Forward(const double* inputs) override;
    void Initialise(int32_t layerCount, const int32_t* sizes, double rate, double momentum,
                    int32_t seed) override;
    uint32_t Serialise(uint8_t* output) override;
    int32_t GetInputCount() const override { return m_layerCount > 0 ? m_sizes[0] : 0; }
    int32_t GetOutputCount() const override { return m_layerCount > 0 ? m_sizes[m_layerCount - 1] : 0; }

    int32_t GetLayerCount() const { return m_layerCount; }
    double GetLearningRate() const { return m_rate; }
    double GetMomentum() const { return m_momentum; }
    void SetLearningRate(double rate) { m_rate = rate; }
    void SetMomentum(double momentum) { m_momentum = momentum; }
    // Neuron j of layer i (from 1): its input weights, its bias.
    double* Weights(int32_t i, int32_t j) { return m_weights[i][j]; }
    double& Bias(int32_t i, int32_t j) { return m_biases[i][j]; }
    double* PreviousChanges(int32_t i, int32_t j) { return m_changes[i][j]; }
    double& PreviousBiasChange(int32_t i, int32_t j) { return m_biasChanges[i][j]; }

private:
    friend NeuralNetwork* LoadNeuralNetwork(const void* record, NeuralNetwork* network);

    void Free();

    int32_t m_layerCount = 0;
    int32_t* m_sizes = nullptr;
    double** m_outputs = nullptr;  // layer 0 holds the inputs
    double** m_deltas = nullptr;   // from layer 1
    double*** m_weights = nullptr;  // [layer][neuron][input]
    double** m_biases = nullptr;
    double*** m_changes = nullptr;
    double** m_biasChanges = nullptr;
    double m_rate = 0;
    double m_momentum = 0;
};

struct NeuralVector {
    int32_t count = 0;
    float* values = nullptr;     // count values, zero-padded to a multiple of 16
    double* doubles = nullptr;   // the last layer hands its values out as doubles
};

struct NeuralMatrix {
    int32_t columns = 0;  // size of the previous layer
    int32_t rows = 0;     // size of this layer
    int32_t stride = 0;   // columns rounded up to a multiple of 16
    float* data = nullptr;
    float** rowPointers = nullptr;
};

class NeuralNetworkMatrix : public NeuralNetworkBase {
public:
    NeuralNetworkMatrix() = default;
    NeuralNetworkMatrix(const NeuralNetworkMatrix&) = delete;
    NeuralNetworkMatrix& operator=(const NeuralNetworkMatrix&) = delete;
    ~NeuralNetworkMatrix() override;

    // Not available: this variant is never trained or serialised (asserts in
    // debug builds; does nothing and returns 0).
    void Train(const double* inputs, const double* targets) override;
    uint32_t Serialise(uint8_t* output) override;

    const double* Forward(const double* inputs) override;
    void Initialise(int32_t layerCount, const int32_t* sizes, double rate, double momentum,
                    int32_t seed) override;
    int32_t GetInputCount() const override { return m_layerCount > 0 ? m_outputs[0].count : 0; }
    int32_t GetOutputCount() const override {
        return m_layerCount > 0 ? m_outputs[m_layerCount - 1].count : 0;
    }

private:
    friend NeuralNetworkMatrix* LoadNeuralNetworkMatrix(const void* record, NeuralNetworkMatrix* network);

    void Free();

    int32_t m_layerCount = 0;
    NeuralVector* m_outputs = nullptr;
    NeuralMatrix* m_weights = nullptr;  // from layer 1
    NeuralVector* m_biases = nullptr;
    NeuralMatrix* m_changes = nullptr;
    NeuralVector* m_biasChanges = nullptr;
    double m_rate = 0;
    double m_momentum = 0;
};

// A network built from a length-prefixed record, re-initialising the given one
// or making a new one. Null, with the given network untouched, when the
// record is not version 1 or 2, has fewer than two layers or a layer without
// neurons, or when its sizes need more bytes than its count holds.
NeuralNetwork* LoadNeuralNetwork(const void* record, NeuralNetwork* network = nullptr);
NeuralNetworkMatrix* LoadNeuralNetworkMatrix(const void* record, NeuralNetworkMatrix* network = nullptr);
