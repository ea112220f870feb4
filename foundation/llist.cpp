/*
 * Links and unlinks nodes purely by rewriting pointers; nothing is allocated or freed here.
 * AddHead, AddTail and Replace first take a node out of the list its fOwner names, then set both
 * neighbour links and fOwner; Remove clears all three together. So a node with an owner is in that
 * owner's chain, which is what lets ~CLLChild unlink itself. CLLIterator reads the same links
 * through two cursors of its own and gets no notice of later changes.
 */
#include "foundation/llist.h"

#include "foundation/icc.h"

CLLMom::CLLMom() : fFirst(nullptr), fLast(nullptr) {}

CLLMom::~CLLMom()
{
    CLLChild* element = fFirst;
    while (element) {
        CLLChild* next = element->fNext;
        // A stale owner here would make ~CLLChild call Remove on a list that no longer exists.
        element->fOwner = nullptr;
        element->fPrevious = nullptr;
        element->fNext = nullptr;
        element = next;
    }
    fFirst = fLast = nullptr;
}

void CLLMom::AddHead(CLLChild* element)
{
    if (!element)
        return;
    if (element->fOwner)
        element->fOwner->Remove(element);
    element->fPrevious = nullptr;
    element->fNext = fFirst;
    if (fFirst)
        fFirst->fPrevious = element;
    else
        fLast = element;
    fFirst = element;
    element->fOwner = this;
}

void CLLMom::AddTail(CLLChild* element)
{
    if (!element)
        return;
    // Unlinking has to come before fLast is read: when the element already is this list's tail,
    // Remove changes fLast, and the old value would link the element to itself.
    if (element->fOwner)
        element->fOwner->Remove(element);
    element->fNext = nullptr;
    element->fPrevious = fLast;
    if (fLast)
        fLast->fNext = element;
    else
        fFirst = element;
    fLast = element;
    element->fOwner = this;
}

void CLLMom::CheckMember(const CLLChild* element) const
{
    // One matching neighbour or end pointer is enough. An unlinked element matches none of the
    // four; an element inside another list can match through its neighbours, so the owner test
    // below has to catch it.
    bool consistent = (!element->fPrevious && fFirst == element) ||
                      (!element->fNext && fLast == element) ||
                      (element->fPrevious && element->fPrevious->fNext == element) ||
                      (element->fNext && element->fNext->fPrevious == element);
    if (!consistent || (element->fOwner && element->fOwner != this))
        ICC_Check(1, "Bad linked list element.");
}

void CLLMom::Remove(CLLChild* element)
{
    if (!element)
        return;
    CheckMember(element);
    if (element->fPrevious)
        element->fPrevious->fNext = element->fNext;
    else
        fFirst = element->fNext;
    if (element->fNext)
        element->fNext->fPrevious = element->fPrevious;
    else
        fLast = element->fPrevious;
    element->fPrevious = nullptr;
    element->fNext = nullptr;
    element->fOwner = nullptr;
}

void CLLMom::Replace(CLLChild* newElement, CLLChild* oldElement)
{
    if (!newElement || !oldElement || newElement == oldElement)
        return;
    CheckMember(oldElement);
    // This comes before the old element's neighbours are copied, because the new element may be
    // one of them. In the list 1, 2, replacing 1 by 2 first removes 2, so 2 then takes over two
    // null links and ends up alone.
    if (newElement->fOwner)
        newElement->fOwner->Remove(newElement);
    newElement->fPrevious = oldElement->fPrevious;
    newElement->fNext = oldElement->fNext;
    if (newElement->fPrevious)
        newElement->fPrevious->fNext = newElement;
    else
        fFirst = newElement;
    if (newElement->fNext)
        newElement->fNext->fPrevious = newElement;
    else
        fLast = newElement;
    newElement->fOwner = this;
    oldElement->fPrevious = nullptr;
    oldElement->fNext = nullptr;
    oldElement->fOwner = nullptr;
}

CLLChild* CLLMom::GetFirstElement() const { return fFirst; }

CLLChild* CLLMom::GetLastElement() const { return fLast; }

CLLChild::CLLChild() : fPayload(nullptr), fOwner(nullptr), fPrevious(nullptr), fNext(nullptr) {}

void CLLChild::Init(void* payload) { fPayload = payload; }

CLLChild::~CLLChild()
{
    if (fOwner)
        fOwner->Remove(this);
}

CLLIterator::CLLIterator(const CLLMom* list)
    : fForward(list ? list->GetFirstElement() : nullptr),
      fBackward(list ? list->GetLastElement() : nullptr)
{
}

// Both cursors are set around the returned element, so that element may be unlinked during a walk.
// In 1, 2, 3, two calls of Next return 1 and 2, and Prev then returns 1. At the end the cursors
// stay put, and a null payload looks the same as the end.
void* CLLIterator::Next()
{
    CLLChild* element = fForward;
    if (!element)
        return nullptr;
    fForward = element->fNext;
    fBackward = element->fPrevious;
    return element->fPayload;
}

void* CLLIterator::Prev()
{
    CLLChild* element = fBackward;
    if (!element)
        return nullptr;
    fForward = element->fNext;
    fBackward = element->fPrevious;
    return element->fPayload;
}
