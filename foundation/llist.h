// An intrusive doubly linked list: elements (CLLChild) know the list (CLLMom) they are linked
// into and unlink themselves when they are destroyed. The list does not own its elements.
#pragma once

class CLLChild;

class CLLMom {
public:
    CLLMom();
    CLLMom(const CLLMom&) = delete;
    CLLMom& operator=(const CLLMom&) = delete;
    // Leaves every element unlinked, so that none of them refers to the list afterwards.
    virtual ~CLLMom();

    // Links the element first (last); an element of another list leaves that list first.
    virtual void AddHead(CLLChild* element);
    virtual void AddTail(CLLChild* element);
    // Unlinks the element; one that is not linked into this list is a fatal internal check.
    virtual void Remove(CLLChild* element);
    // The new element takes the old one's place; the old one is left unlinked.
    virtual void Replace(CLLChild* newElement, CLLChild* oldElement);
    virtual CLLChild* GetFirstElement() const;
    virtual CLLChild* GetLastElement() const;

private:
    void CheckMember(const CLLChild* element) const;

    CLLChild* fFirst;
    CLLChild* fLast;
};

class CLLChild {
public:
    CLLChild();
    CLLChild(const CLLChild&) = delete;
    CLLChild& operator=(const CLLChild&) = delete;

    // Sets the payload: the object the element stands for.
    virtual void Init(void* payload);
    // Removes the element from its list when it has one.
    virtual ~CLLChild();

    void* GetPayload() const { return fPayload; }
    CLLMom* GetOwner() const { return fOwner; }
    CLLChild* GetPrevious() const { return fPrevious; }
    CLLChild* GetNext() const { return fNext; }

private:
    friend class CLLMom;
    friend class CLLIterator;

    void* fPayload;
    CLLMom* fOwner;
    CLLChild* fPrevious;
    CLLChild* fNext;
};

// Walks the payloads of a list: Next from the first element on, Prev from the last.
class CLLIterator {
public:
    explicit CLLIterator(const CLLMom* list);
    virtual ~CLLIterator() = default;

    // The payload at the cursor (null at the end), moving the cursors past that element.
    virtual void* Next();
    virtual void* Prev();

private:
    CLLChild* fForward;
    CLLChild* fBackward;
};
