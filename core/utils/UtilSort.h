#pragma once

// Merge sort of an index array: the items stay where they are, only their
// indices are ordered. The item type needs operator<. Without reverse the
// order is ascending and stable (equal items keep their input order); with
// reverse it is descending and equal items come in reverse input order
// (exactly the ascending result read backwards). Static, no state.

#include <vector>

#include "Util.h"

class UtilSort {
 public:
  // On return indices[0..nitems-1] lists the item indices of data in order.
  // nlimit > 0 orders only the first nlimit places: the entries behind them
  // are then unspecified (not necessarily the remaining indices); 0 orders
  // all.
  template <class data_t>
  static void mergeSort(const data_t* data, index_t* indices, index_t nitems, index_t nlimit = 0,
                        bool reverse = false) {
    if (nitems == 0)
      return;
    std::vector<index_t> aux(nitems);
    for (index_t i = 0; i < nitems; ++i)
      indices[i] = aux[i] = i;
    mergeSort(data, indices, aux.data(), nitems, nlimit, reverse);
  }

  // The working form: idx and aux both hold the same nitems indices on
  // entry; on return idx lists them in order and aux is scratch.
  template <class data_t>
  static void mergeSort(const data_t* data, index_t* idx, index_t* aux, index_t nitems, index_t nlimit, bool reverse) {
    if (nitems <= 1)
      return;
    if (nitems == 2) {
      const bool swap = (data[aux[1]] < data[aux[0]]) != reverse;
      idx[0] = aux[swap ? 1 : 0];
      idx[1] = aux[swap ? 0 : 1];
      return;
    }
    const index_t h = nitems / 2;
    // The halves are sorted into aux (with idx as their scratch) and merged
    // back into idx.
    mergeSort(data, aux, idx, h, nlimit, reverse);
    mergeSort(data, aux + h, idx + h, nitems - h, nlimit, reverse);
    _merge(data, aux, h, aux + h, nitems - h, idx, nlimit ? nlimit : nitems, reverse);
  }

 private:
  template <class data_t>
  static void _merge(const data_t* data, const index_t* left, index_t nleft, const index_t* right, index_t nright,
                     index_t* out, index_t nlimit, bool reverse) {
    index_t l = 0, r = 0, o = 0;
    while (l < nleft && r < nright && o < nlimit) {
      // On ties the ascending order takes the left run (stable), the
      // descending one the right run.
      const bool rightFirst = (data[right[r]] < data[left[l]]) != reverse;
      out[o++] = rightFirst ? right[r++] : left[l++];
    }
    while (l < nleft && o < nlimit)
      out[o++] = left[l++];
    while (r < nright && o < nlimit)
      out[o++] = right[r++];
  }
};
