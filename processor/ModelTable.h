#pragma once

#include "processor/Definitions.h"
#include "processor/models/DiodeModel.h"
#include "processor/models/MagneticModel.h"
#include "processor/models/TransformerModel.h"
#include "processor/models/TubeModel.h"

#include <tuple>
#include <utility>

/* The models in MODEL's choice order. A new model is one header under models/, one entry
   here, its state members in the processor and the processor's modelState() for it.

   Each model is a stateless struct with:
   - id: its MODEL choice;
   - State: references to the processor's per-channel members that it uses;
   - Lane and makeLane (state, channel, k, quality): one channel's view for the walkers
     (see ModelKernels.h);
   - prepare (state, numChannels, sampleRate) and reset (state). */
namespace Vardelle
{
using ModelTable = std::tuple<MagneticModel, TubeModel, TransformerModel, DiodeModel>;

namespace detail
{
    template <std::size_t... positions>
    constexpr bool eachIdMatchesItsPosition (std::index_sequence<positions...>)
    {
        return ((toIndex (std::tuple_element_t<positions, ModelTable>::id) == (int) positions) && ...);
    }

    template <typename Fn, std::size_t... positions>
    bool withModelAt (int index, Fn&& fn, std::index_sequence<positions...>)
    {
        return ((index == (int) positions ? (fn (std::tuple_element_t<positions, ModelTable> {}), true) : false) || ...);
    }
} // namespace detail

static_assert (std::tuple_size_v<ModelTable> == (std::size_t) numModels, "every MODEL choice needs its model, and no more");
static_assert (detail::eachIdMatchesItsPosition (std::make_index_sequence<std::tuple_size_v<ModelTable>> {}),
               "the table's order must be MODEL's choice order");

/** Calls fn with the model at a MODEL index; returns false, without calling it, for an index
    outside the table. */
template <typename Fn>
bool withModel (int index, Fn&& fn)
{
    return detail::withModelAt (index, std::forward<Fn> (fn), std::make_index_sequence<std::tuple_size_v<ModelTable>> {});
}

/** Calls fn with each model in turn. */
template <typename Fn>
void forEachModel (Fn&& fn)
{
    std::apply ([&fn] (auto... models)
                { (fn (models), ...); },
                ModelTable {});
}
} // namespace Vardelle
